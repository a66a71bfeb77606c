// The host of the page now lives with the page's model; this path stays for
// the modules that import it from here.
export * from './model/host';
