// The screens that are not the first one, and the Markdown renderer (the largest part of the
// page's code, which the welcome screen never needs), each in its own script chunk: fetched the
// first time one is drawn, or ahead of that by `preloadScreens` once the first screen stands. A
// part whose chunk is already here draws at once, without a pass through its Suspense fallback.
import { lazy, useRef, type ComponentType } from 'react';

const preloads: Array<() => Promise<unknown>> = [];

export function onDemand<P extends object>(load: () => Promise<ComponentType<P>>): ComponentType<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<ComponentType<P>> | null = null;
  const fetch = () => (pending ??= load().then((c) => (loaded = c)));
  const Lazy = lazy(() => fetch().then((c) => ({ default: c })));
  preloads.push(fetch);
  return function OnDemand(props: P) {
    // Chosen once per mount, so a screen shown before its chunk came is never drawn anew.
    const ready = useRef(loaded).current;
    const Screen = ready ?? Lazy;
    return <Screen {...props} />;
  };
}

export const LazyMarkdown = onDemand(() => import('./chat/Markdown').then((m) => m.Markdown));
export const LazyModelSheet = onDemand(() => import('./models/ModelSheet').then((m) => m.ModelSheet));
export const LazySourcesSheet = onDemand(() => import('./sources/SourcesSheet').then((m) => m.SourcesSheet));
export const LazyStatsSheet = onDemand(() => import('./stats/StatsSheet').then((m) => m.StatsSheet));
export const LazyGeneralSheet = onDemand(() => import('./settings/GeneralSheet').then((m) => m.GeneralSheet));
export const LazyAssistantSheet = onDemand(() => import('./settings/AssistantSheet').then((m) => m.AssistantSheet));
export const LazyPersonalizationSheet = onDemand(() => import('./settings/PersonalizationSheet').then((m) => m.PersonalizationSheet));
export const LazyOnboardingScreen = onDemand(() => import('./onboarding/OnboardingScreen').then((m) => m.OnboardingScreen));
export const LazySearchPopup = onDemand(() => import('./search/SearchPopup').then((m) => m.SearchPopup));
export const LazyProjectModal = onDemand(() => import('./project/ProjectModal').then((m) => m.ProjectModal));

let all: Promise<void> | null = null;

/** Fetches every screen's chunk in the background; resolves once all are here. */
export function preloadScreens(): Promise<void> {
  all ??= Promise.allSettled(preloads.map((f) => f())).then(() => undefined);
  return all;
}
