import { useT } from '../../i18n/useT';
import { useStore } from '../../store';
import { selectLang } from '../../store/slices/settings/selectors';
import { hitTitle } from '../search/hitTexts';

/** The excerpts pinned from the search popup, shown above the composer; a click unpins one. */
export function SourcesPins() {
  const t = useT();
  const pins = useStore((s) => s.pinnedHits);
  const unpin = useStore((s) => s.unpinHit);
  const lang = useStore(selectLang);
  if (pins.length === 0) return null;
  return (
    <div className="sources-pins" aria-label={t('composer.pinnedSourcesAria')}>
      {pins.map((h) => (
        <button key={`${h.kind}:${h.id}`} type="button" className="sources-pin" aria-label={t('composer.unpinSourceAria', { title: hitTitle(h, lang) })}
          onClick={() => unpin(h)}>
          <span className="sources-pin-title">{hitTitle(h, lang)}</span> <span aria-hidden="true">×</span>
        </button>
      ))}
    </div>
  );
}
