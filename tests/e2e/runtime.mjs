// The inference server the app finds installed in its data folder: the real llama-server when
// the test environment names one (QUOREL_TEST_LLAMA_SERVER, with QUOREL_E2E_REAL_SERVER=1), else
// the build's test double.
// A small launcher stands in its place: it records each command line and drops the vision
// projector, which the tiny test models cannot use; it keeps the name "llama-server".
import { chmodSync, copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

export function serverUnderTest(quorelBin) {
  // Opt-in: with QUOREL_E2E_REAL_SERVER=1 and the real server prepared (scripts/real-server.sh).
  const real = process.env.QUOREL_E2E_REAL_SERVER === '1' ? process.env.QUOREL_TEST_LLAMA_SERVER : undefined;
  if (real) return { kind: 'real', program: real, libs: dirname(real) };
  const double = join(dirname(quorelBin), 'tests', 'fakes', 'llama-server');
  return { kind: 'double', program: double, libs: null };
}

function runtimeTag(quorelBin) {
  const config = readFileSync(join(dirname(quorelBin), 'generated', 'build_config.hpp'), 'utf8');
  return /runtime_tag_text = "([^"]*)"/.exec(config)[1];
}

/** Installs the server into <dataHome>/Quorel/bin; returns the file that lists its command lines. */
export function installServer(dataHome, quorelBin) {
  const server = serverUnderTest(quorelBin);
  const bin = join(dataHome, 'Quorel', 'bin');
  mkdirSync(bin, { recursive: true });
  const realDir = join(bin, 'real');
  mkdirSync(realDir, { recursive: true });
  copyFileSync(server.program, join(realDir, 'llama-server'));
  chmodSync(join(realDir, 'llama-server'), 0o755);
  const argvLog = join(dataHome, 'server-argv.log');
  const libs = server.libs ? `LD_LIBRARY_PATH='${server.libs}':"$LD_LIBRARY_PATH"; export LD_LIBRARY_PATH\n` : '';
  writeFileSync(join(bin, 'llama-server'), `#!/bin/sh
# Test launcher: logs the command line, drops --mmproj <file>, runs the server under test.
printf '%s\\n' "$*" >> '${argvLog}'
${libs}n=$#; i=0
while [ $i -lt $n ]; do
  a=$1; shift; i=$((i+1))
  if [ "$a" = "--mmproj" ]; then shift; i=$((i+1)); continue; fi
  set -- "$@" "$a"
done
exec '${join(realDir, 'llama-server')}' "$@"
`, { mode: 0o755 });
  writeFileSync(join(bin, 'libllama.so'), '');
  writeFileSync(join(bin, '.llama-cpp-tag'), runtimeTag(quorelBin));
  return { kind: server.kind, argvLog };
}
