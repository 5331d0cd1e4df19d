// The pieces every settings sheet is made of: the page frame, groups of rows, switches and lists.
import type { ReactNode } from 'react';

export function SettingsShell({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="stats-shell settings-shell">
      <header className="stats-header">
        <h1 className="stats-title">{title}</h1>
      </header>
      <div className="settings-page">{children}</div>
    </div>
  );
}

export function SettingsGroup({ title, children }: { title?: string; children: ReactNode }) {
  return (
    <section className="settings-group">
      {title && <h2 className="settings-group-title">{title}</h2>}
      <div className="settings-card">{children}</div>
    </section>
  );
}

export interface RowProps {
  label: string;
  hint?: string;
  control?: ReactNode;
  extra?: ReactNode;
}

export function SettingsRow({ label, hint, control, extra }: RowProps) {
  return (
    <div className={`settings-row${extra ? ' is-stack' : ''}`}>
      <div className="settings-row-main">
        <div className="settings-row-text">
          <strong>{label}</strong>
          {hint && <em>{hint}</em>}
        </div>
        {control !== undefined && <div className="settings-row-control">{control}</div>}
      </div>
      {extra && <div className="settings-row-extra">{extra}</div>}
    </div>
  );
}

export function SettingsToggle({ on, label, onChange }: { on: boolean; label: string; onChange(on: boolean): void }) {
  return (
    <button type="button" role="switch" aria-checked={on} aria-label={label}
      className={`settings-toggle${on ? ' on' : ''}`} onClick={() => onChange(!on)}>
      <span className="settings-toggle-thumb" />
    </button>
  );
}

export interface SelectOption {
  value: string;
  label: string;
}

export function SettingsSelect(p: { value: string; options: SelectOption[]; label: string; id?: string; onChange(v: string): void }) {
  return (
    <div className="settings-select-wrap">
      <select id={p.id} className="settings-select" aria-label={p.label} value={p.value} onChange={(e) => p.onChange(e.target.value)}>
        {p.options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    </div>
  );
}
