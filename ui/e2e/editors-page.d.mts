// Types of editors-page.mjs.
export function buildEditorsPage(): Promise<string>;
