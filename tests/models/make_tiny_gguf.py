#!/usr/bin/env python3
"""Writes tiny llama-architecture GGUF models for the real-server tests.

    make_tiny_gguf.py LLAMA_SOURCE_TREE OUT_DIR

OUT_DIR receives "tiny-chat.gguf" (the chat role, ChatML), "tiny-embed.gguf" (the same weights
with pooling type "mean", for the embedding server, whose command line passes no --pooling), and
two chat models that think as the catalog's families do, with the tree's own templates:
"tiny-gemma4.gguf" (models/templates/google-gemma-4-31B-it.jinja) and "tiny-qwen35.gguf"
(models/templates/Qwen3.5-4B.jinja).

The model is random but shaped to suit the server's rules:
- head size 32 (2 heads of an embedding length of 64): a q8_0 KV cache needs a multiple of 32;
- the 32k SentencePiece vocabulary of the tree, so prompts tokenize as with a real model, and
  the ChatML turn marks as control tokens and no space prefix (a JSON schema's grammar starts
  with the template's generation prompt, which the server must read back as written);
- output rows zero except for plain word pieces, a few punctuation marks and the end-of-text
  token: replies read as word salad, which the server's output parser accepts (output drawn
  from the whole vocabulary makes it refuse long non-streamed replies). The end-of-text row is
  stronger than the others, so some replies end by themselves and others run to max_tokens.
Weights come from a fixed seed: the same tree writes the same bytes.

The thinking models (see thinking_weights) add to the word salad the family's marks as control
tokens and a few fixed rules, so that the server's own parser for the family finds a thought,
then text, then the end of the turn.
"""
import os
import re
import sys
from dataclasses import dataclass
from pathlib import Path

import numpy as np

SEED = 20240611
N_LAYER = 2
N_EMBD = 64
N_HEAD = 2  # head size 32
N_FF = 128
N_CTX = 32768
BOS, EOS, UNK = 1, 2, 0
# How much stronger the end-of-text row is than a word piece's: tuned so that replies of a
# few dozen tokens end by themselves about as often as they run to the limit.
EOS_GAIN = 3.0
WORD_PIECE = re.compile(r"^\u2581?[a-z]+$")
PUNCTUATION = {",", ".", "!", "?", "\u2581,", "\u2581."}
CHATML_MARKS = ["<|im_start|>", "<|im_end|>"]
CHATML = (
    "{% for message in messages %}"
    "{{ '<|im_start|>' + message['role'] + '\\n' + message['content'] + '<|im_end|>' + '\\n' }}"
    "{% endfor %}"
    "{% if add_generation_prompt %}{{ '<|im_start|>assistant\\n' }}{% endif %}"
)


@dataclass(frozen=True)
class ThinkingFamily:
    file: str
    template: str  # in the tree's models/templates/
    marks: tuple  # control tokens, appended to the vocabulary in this order
    end_of_turn: str  # ends generation (the model's EOS and EOT)
    thought_end: str
    # What the model writes to open its thought, as the tree's tokenizer splits it (the
    # server's thought budget looks for those very tokens); empty when the template's
    # generation prompt opens the thought itself.
    thought_open: tuple = ()


THINKING_FAMILIES = (
    # The generation prompt ends "<|turn>model\n" when thinking: the model opens its channel.
    ThinkingFamily("tiny-gemma4.gguf", "google-gemma-4-31B-it.jinja",
                   ("<|turn>", "<turn|>", "<|channel>", "<channel|>", "<|think|>"),
                   end_of_turn="<turn|>", thought_end="<channel|>", thought_open=("<|channel>", "th", "ought")),
    # The generation prompt ends "<think>\n" when thinking.
    ThinkingFamily("tiny-qwen35.gguf", "Qwen3.5-4B.jinja",
                   ("<|im_start|>", "<|im_end|>", "<think>", "</think>"),
                   end_of_turn="<|im_end|>", thought_end="</think>"),
)


def read_vocabulary(gguf, tree: Path, marks=CHATML_MARKS):
    reader = gguf.GGUFReader(str(tree / "models" / "ggml-vocab-llama-spm.gguf"))

    def array(name):
        field = reader.fields[name]
        return [field.contents(i) for i in range(len(field.data))]

    tokens = array("tokenizer.ggml.tokens")
    scores = array("tokenizer.ggml.scores")
    types = array("tokenizer.ggml.token_type")
    # The template's turn marks are one control token each, as in a real ChatML model: the
    # server reads the generation prompt back as tokens (a schema's grammar starts with it).
    for mark in marks:
        tokens.append(mark)
        scores.append(0.0)
        types.append(int(gguf.TokenType.CONTROL))
    return tokens, scores, types


def allowed_rows(tokens, types, gguf):
    normal = int(gguf.TokenType.NORMAL)
    rows = [i for i, (t, k) in enumerate(zip(tokens, types))
            if k == normal and (WORD_PIECE.match(t) or t in PUNCTUATION)]
    return np.array(rows, dtype=np.int64)


def weights(n_vocab, rows):
    rng = np.random.default_rng(SEED)

    def normal(shape, scale):
        return (rng.standard_normal(shape) * scale).astype(np.float16)

    tensors = {
        "token_embd.weight": normal((n_vocab, N_EMBD), 1.0),
        "output_norm.weight": np.ones(N_EMBD, dtype=np.float32),
    }
    output = np.zeros((n_vocab, N_EMBD), dtype=np.float16)
    output[rows] = normal((len(rows), N_EMBD), 0.5)
    output[EOS] = normal((N_EMBD,), 0.5 * EOS_GAIN)
    tensors["output.weight"] = output
    for b in range(N_LAYER):
        p = f"blk.{b}."
        tensors[p + "attn_norm.weight"] = np.ones(N_EMBD, dtype=np.float32)
        tensors[p + "attn_q.weight"] = normal((N_EMBD, N_EMBD), 0.1)
        tensors[p + "attn_k.weight"] = normal((N_EMBD, N_EMBD), 0.1)
        tensors[p + "attn_v.weight"] = normal((N_EMBD, N_EMBD), 0.1)
        tensors[p + "attn_output.weight"] = normal((N_EMBD, N_EMBD), 0.1)
        tensors[p + "ffn_norm.weight"] = np.ones(N_EMBD, dtype=np.float32)
        tensors[p + "ffn_gate.weight"] = normal((N_FF, N_EMBD), 0.1)
        tensors[p + "ffn_up.weight"] = normal((N_FF, N_EMBD), 0.1)
        tensors[p + "ffn_down.weight"] = normal((N_EMBD, N_FF), 0.1)
    return tensors


# The thinking models: 4 heads of 32 over 128 dims. The last dims of the residual stream carry a
# few signals that no random weight reads or writes, so the rules below hold exactly:
#   ONE         the same value in every token's embedding;
#   IS_<token>  in the embeddings of the marks the rules look at;
#   SEEN_OPEN / SEEN_END  written by two heads of the first layer, which attend only to the
#               thought's opening mark / its end mark: on once that mark stands anywhere in the
#               context (the prompt included), off before. Their queries and keys sit on the
#               last rotary pair, which a large rotary base leaves unturned at any distance.
# The output rows of the marks then read those signals:
#   - the opening mark (Gemma 4) comes first when neither mark stands yet, and the pieces of
#     its channel name follow it;
#   - the thought's end may come only inside the thought, where its row is random like the
#     end-of-text row, so some thoughts end by themselves and others run to the limit;
#   - the end of the turn may come only after the thought's end (or after a prompt that ends it),
#     and not at once: some text comes between.
# A logit_bias on the thought's end decides per request: -100 (or false) thinks past any room,
# +100 ends the thought at once, then text follows (the rules outweigh a bias of 100). The server
# reads a bias's key as a token id (a text key is tokenized as plain text, not as the mark).
T_EMBD = 128
T_HEAD = 4
T_RANDOM = 112  # dims of the word salad; the rest carry the signals
T_ROPE_BASE = 1e9
SIGNAL = 4.0  # a signal's value in the residual stream
RULE = 60.0  # a rule's weight on a signal: far above any word piece's logit
DETECT = 3.5  # query and key weights of a detecting head (attention scores near 30)
THOUGHT_END_GAIN = EOS_GAIN
ONE, SEEN_OPEN, SEEN_END, IS_END, IS_PIECE = range(T_RANDOM, T_RANDOM + 5)  # IS_PIECE + k: k-th opening piece


def thinking_weights(family, tokens, rows):
    n_vocab = len(tokens)
    ids = {t: i for i, t in enumerate(tokens)}
    opening = [ids[t] for t in family.thought_open]
    end, end_of_turn = ids[family.thought_end], ids[family.end_of_turn]
    rng = np.random.default_rng(SEED)
    R, head = T_RANDOM, T_EMBD // T_HEAD

    def normal(shape, scale):
        return rng.standard_normal(shape) * scale

    embedding = np.zeros((n_vocab, T_EMBD))
    embedding[:, :R] = normal((n_vocab, R), 1.0)
    embedding[:, ONE] = SIGNAL
    embedding[end, IS_END] = SIGNAL
    for k, token in enumerate(opening[:-1] or opening):  # the last piece leads nowhere
        embedding[token, IS_PIECE + k] = SIGNAL

    output = np.zeros((n_vocab, T_EMBD))
    output[rows, :R] = normal((len(rows), R), 0.5)
    output[end, :R] = normal(R, 0.5 * THOUGHT_END_GAIN)
    output[end_of_turn, :R] = normal(R, 0.5 * EOS_GAIN)
    output[end, SEEN_END] = -RULE
    output[end_of_turn, SEEN_END] = RULE
    output[end_of_turn, ONE] = -RULE
    output[end_of_turn, IS_END] = -RULE  # some text comes before the turn ends
    if opening:
        output[opening[0], ONE] = RULE
        output[opening[0], SEEN_OPEN] = output[opening[0], SEEN_END] = -RULE
        for k in range(1, len(opening)):
            output[opening[k], IS_PIECE + k - 1] = 2 * RULE
        output[end, SEEN_OPEN] = RULE
        output[end, ONE] = -RULE

    tensors = {
        "token_embd.weight": embedding,
        "output_norm.weight": np.ones(T_EMBD, dtype=np.float32),
        "output.weight": output,
    }
    for b in range(N_LAYER):
        p = f"blk.{b}."
        q, k, v, o = (np.zeros((T_EMBD, T_EMBD)) for _ in range(4))
        gate, up, down = np.zeros((N_FF, T_EMBD)), np.zeros((N_FF, T_EMBD)), np.zeros((T_EMBD, N_FF))
        # The first layer keeps its last two heads for the detectors.
        random_heads = T_HEAD - 2 if b == 0 else T_HEAD
        width = random_heads * head
        for m in (q, k, v):
            m[:width, :R] = normal((width, R), 0.1)
        o[:R, :width] = normal((R, width), 0.1)
        gate[:, :R] = normal((N_FF, R), 0.1)
        up[:, :R] = normal((N_FF, R), 0.1)
        down[:R, :] = normal((R, N_FF), 0.1)
        if b == 0:
            detectors = [(opening[0] if opening else None, SEEN_OPEN), (end, SEEN_END)]
            for h, (mark, seen) in enumerate(detectors, start=random_heads):
                if mark is None:
                    continue
                marker = IS_PIECE if mark != end else IS_END
                at = h * head + head - 2  # the last rotary pair's first dim
                q[at, ONE] = DETECT
                k[at, marker] = DETECT
                v[h * head, marker] = 1.0
                # The head returns the mark's normalized signal; scaled back to SIGNAL.
                o[seen, h * head] = np.sqrt(np.mean(embedding[mark] ** 2) + 1e-5)
        tensors[p + "attn_norm.weight"] = np.ones(T_EMBD, dtype=np.float32)
        tensors[p + "attn_q.weight"] = q
        tensors[p + "attn_k.weight"] = k
        tensors[p + "attn_v.weight"] = v
        tensors[p + "attn_output.weight"] = o
        tensors[p + "ffn_norm.weight"] = np.ones(T_EMBD, dtype=np.float32)
        tensors[p + "ffn_gate.weight"] = gate
        tensors[p + "ffn_up.weight"] = up
        tensors[p + "ffn_down.weight"] = down
    return {name: t if t.dtype == np.float32 else t.astype(np.float16) for name, t in tensors.items()}


def write_model(gguf, path: Path, name, vocab, tensors, pooling=None, shape=(N_EMBD, N_HEAD), template=CHATML,
                end_of_turn=None, rope_base=None):
    tokens, scores, types = vocab
    n_embd, n_head = shape
    tmp = path.with_name(path.name + f".{os.getpid()}.tmp")
    writer = gguf.GGUFWriter(str(tmp), "llama")
    writer.add_name(name)
    writer.add_file_type(int(gguf.LlamaFileType.MOSTLY_F16))
    writer.add_context_length(N_CTX)
    writer.add_embedding_length(n_embd)
    writer.add_block_count(N_LAYER)
    writer.add_feed_forward_length(N_FF)
    writer.add_head_count(n_head)
    writer.add_head_count_kv(n_head)
    writer.add_rope_dimension_count(n_embd // n_head)
    if rope_base is not None:
        writer.add_rope_freq_base(rope_base)
    writer.add_layer_norm_rms_eps(1e-5)
    writer.add_vocab_size(len(tokens))
    if pooling is not None:
        writer.add_pooling_type(pooling)
    writer.add_tokenizer_model("llama")
    writer.add_tokenizer_pre("default")
    writer.add_token_list(tokens)
    writer.add_token_scores(scores)
    writer.add_token_types(types)
    writer.add_bos_token_id(BOS)
    # A family's end-of-turn mark ends generation, as in the real models.
    writer.add_eos_token_id(EOS if end_of_turn is None else end_of_turn)
    if end_of_turn is not None:
        writer.add_eot_token_id(end_of_turn)
    writer.add_unk_token_id(UNK)
    writer.add_add_bos_token(True)
    writer.add_add_eos_token(False)
    # No space is put before the text after a turn mark: the generation prompt reads back as the
    # template wrote it ("assistant", not " assistant"), or the server refuses any schema.
    writer.add_add_space_prefix(False)
    writer.add_chat_template(template)
    for tensor_name, data in tensors.items():
        writer.add_tensor(tensor_name, data)
    writer.write_header_to_file()
    writer.write_kv_data_to_file()
    writer.write_tensors_to_file()
    writer.close()
    os.replace(tmp, path)  # a reader never sees a half-written model


def write_thinking_model(gguf, tree: Path, out: Path, family: ThinkingFamily):
    vocab = read_vocabulary(gguf, tree, family.marks)
    tokens = vocab[0]
    tensors = thinking_weights(family, tokens, allowed_rows(tokens, vocab[2], gguf))
    template = (tree / "models" / "templates" / family.template).read_text(encoding="utf-8")
    write_model(gguf, out / family.file, Path(family.file).stem, vocab, tensors, shape=(T_EMBD, T_HEAD),
                template=template, end_of_turn=tokens.index(family.end_of_turn), rope_base=T_ROPE_BASE)


def main(argv):
    if len(argv) != 3:
        sys.exit("usage: make_tiny_gguf.py LLAMA_SOURCE_TREE OUT_DIR")
    tree, out = Path(argv[1]), Path(argv[2])
    sys.path.insert(0, str(tree / "gguf-py"))
    import gguf  # the tree's own writer, matching the server built from it

    vocab = read_vocabulary(gguf, tree)
    tensors = weights(len(vocab[0]), allowed_rows(vocab[0], vocab[2], gguf))
    out.mkdir(parents=True, exist_ok=True)
    write_model(gguf, out / "tiny-chat.gguf", "tiny-chat", vocab, tensors)
    write_model(gguf, out / "tiny-embed.gguf", "tiny-embed", vocab, tensors, gguf.PoolingType.MEAN)
    for family in THINKING_FAMILIES:
        write_thinking_model(gguf, tree, out, family)


if __name__ == "__main__":
    main(sys.argv)
