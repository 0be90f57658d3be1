// A page of another origin must find no bridge and reach no native command.
const report = (text) => window.webkit.messageHandlers.stashwickTest.postMessage(text);

report('foreign_bridge=' + typeof window.__STASHWICK_IPC__ + ' ' +
  typeof window.__STASHWICK_INTERNALS__);
report('foreign_channel=' + typeof window.webkit.messageHandlers.stashwick);
// Forge the page-side request the bridge would send; nothing may listen.
window.dispatchEvent(new CustomEvent('stashwick:invoke', {
  detail: JSON.stringify({ id: 1, command: 'open_external', args: { url: 'https://forged.example/' } }),
}));
report('done');
