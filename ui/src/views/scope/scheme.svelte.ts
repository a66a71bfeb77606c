// The applied colour scheme as a reactive value: the root's data-theme
// attribute, followed whoever changes it. Colours worked out from the
// scheme's variables in markup or derived values (the tap colours) read it,
// so that they change with the scheme as the canvases do.
const root = typeof document === 'undefined' ? null : document.documentElement;
const applied = $state({ id: root?.getAttribute('data-theme') ?? '' });

if (root && typeof MutationObserver !== 'undefined') {
  new MutationObserver(() => {
    applied.id = root.getAttribute('data-theme') ?? '';
  }).observe(root, { attributes: true, attributeFilter: ['data-theme'] });
}

export function appliedScheme(): string {
  return applied.id;
}
