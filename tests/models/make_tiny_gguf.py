#!/usr/bin/env python3
"""Writes two tiny llama-architecture GGUF models for the real-server tests.

    make_tiny_gguf.py LLAMA_SOURCE_TREE OUT_DIR

OUT_DIR receives "tiny-chat.gguf" (the chat role) and "tiny-embed.gguf" (the same weights with
pooling type "mean", for the embedding server, whose command line passes no --pooling).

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
"""
import os
import re
import sys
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


def read_vocabulary(gguf, tree: Path):
    reader = gguf.GGUFReader(str(tree / "models" / "ggml-vocab-llama-spm.gguf"))

    def array(name):
        field = reader.fields[name]
        return [field.contents(i) for i in range(len(field.data))]

    tokens = array("tokenizer.ggml.tokens")
    scores = array("tokenizer.ggml.scores")
    types = array("tokenizer.ggml.token_type")
    # The template's turn marks are one control token each, as in a real ChatML model: the
    # server reads the generation prompt back as tokens (a schema's grammar starts with it).
    for mark in CHATML_MARKS:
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


def write_model(gguf, path: Path, name, vocab, tensors, pooling=None):
    tokens, scores, types = vocab
    tmp = path.with_name(path.name + f".{os.getpid()}.tmp")
    writer = gguf.GGUFWriter(str(tmp), "llama")
    writer.add_name(name)
    writer.add_file_type(int(gguf.LlamaFileType.MOSTLY_F16))
    writer.add_context_length(N_CTX)
    writer.add_embedding_length(N_EMBD)
    writer.add_block_count(N_LAYER)
    writer.add_feed_forward_length(N_FF)
    writer.add_head_count(N_HEAD)
    writer.add_head_count_kv(N_HEAD)
    writer.add_rope_dimension_count(N_EMBD // N_HEAD)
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
    writer.add_eos_token_id(EOS)
    writer.add_unk_token_id(UNK)
    writer.add_add_bos_token(True)
    writer.add_add_eos_token(False)
    # No space is put before the text after a turn mark: the generation prompt reads back as the
    # template wrote it ("assistant", not " assistant"), or the server refuses any schema.
    writer.add_add_space_prefix(False)
    writer.add_chat_template(CHATML)
    for tensor_name, data in tensors.items():
        writer.add_tensor(tensor_name, data)
    writer.write_header_to_file()
    writer.write_kv_data_to_file()
    writer.write_tensors_to_file()
    writer.close()
    os.replace(tmp, path)  # a reader never sees a half-written model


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


if __name__ == "__main__":
    main(sys.argv)
