// Imported first by the harness's entry, before any of the page's model
// modules read their stored state: every harness page starts from empty local
// storage, so no layout, scheme or patch carries over from an earlier page of
// the same browser. Only the name of the loaded preset is there when the
// address names one (preset=): the page reads it as it starts.
localStorage.clear();
const preset = new URLSearchParams(location.search).get('preset');
if (preset !== null) localStorage.setItem('vantorell.lumerand.current', preset);
