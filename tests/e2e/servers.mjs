// The inference servers a test's app started, told from those of other runs on the machine by
// the mark in their environment.
import { readFileSync, readdirSync } from 'node:fs';

/** The live llama-server processes started for this data folder. */
export function serversOf(data) {
  const out = [];
  for (const pid of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      if (readFileSync(`/proc/${pid}/comm`, 'utf8').trim() !== 'llama-server') continue;
      if (!/^[RSDT]/.test(readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1] ?? '')) continue;
      const env = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      if (env.includes(`QUOREL_DATA_FOLDER=${data}`)) out.push(Number(pid));
    } catch {
      // gone meanwhile, or another user's
    }
  }
  return out;
}
