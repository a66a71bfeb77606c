// Imported first by the harness's entry, before any of the page's model
// modules read their stored state: every harness page starts from empty local
// storage, so no layout, scheme or patch carries over from an earlier page of
// the same browser.
localStorage.clear();
