/** A titled, empty panel for a screen whose content is not part of the page yet. */
export function ScreenPlaceholder({ title, className = '' }: { title: string; className?: string }) {
  return (
    <section className={`panel screen-placeholder ${className}`.trim()} aria-label={title}>
      <h1 className="screen-placeholder-title">{title}</h1>
    </section>
  );
}
