// The completion sound: two short sines (880 Hz, then 1174.7 Hz) under one master envelope.
// Any failure of the audio service is ignored: the sound is a courtesy.

/** The volume from 0 to 1: the setting clamped to 0..100, 0.7 when it is not a number. */
export function soundVolume(setting: string | undefined): number {
  const n = setting === undefined || setting.trim() === '' ? NaN : Number(setting);
  if (!Number.isFinite(n)) return 0.7;
  return Math.min(100, Math.max(0, n)) / 100;
}

/** Peak of the master gain for a volume from 0 to 1. */
export const masterPeak = (volume: number): number => Math.max(0.0008, volume ** 2.2 * 0.85);

let context: AudioContext | null = null;

function audioContext(): AudioContext {
  if (!context || context.state === 'closed') context = new AudioContext();
  return context;
}

export function playDoneSound(settings: { done_sound: string; done_sound_volume: string }): void {
  if (settings.done_sound === 'false') return;
  const volume = soundVolume(settings.done_sound_volume);
  if (volume <= 0) return;
  try {
    const ctx = audioContext();
    void ctx.resume().catch(() => {});
    const t = ctx.currentTime;
    const master = ctx.createGain();
    master.gain.setValueAtTime(0.0001, t);
    master.gain.exponentialRampToValueAtTime(masterPeak(volume), t + 0.02);
    master.gain.exponentialRampToValueAtTime(0.0001, t + 0.38);
    master.connect(ctx.destination);
    for (const [freq, start] of [[880, t], [1174.7, t + 0.07]]) {
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.type = 'sine';
      osc.frequency.setValueAtTime(freq, start);
      gain.gain.setValueAtTime(0.0001, start);
      gain.gain.exponentialRampToValueAtTime(0.9, start + 0.015);
      gain.gain.exponentialRampToValueAtTime(0.0001, start + 0.22);
      osc.connect(gain).connect(master);
      osc.start(start);
      osc.stop(start + 0.24);
    }
  } catch {
    // no audio device or service: stay silent
  }
}
