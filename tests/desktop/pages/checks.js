// Checks what the app's own page can and cannot do; each result goes to the
// test build's report channel as "name=value" for the suite to compare.
const report = (text) => window.webkit.messageHandlers.stashwickTest.postMessage(text);

const violations = [];
document.addEventListener('securitypolicyviolation', (event) => {
  violations.push(new URL(event.blockedURI).origin);
});

const until = async (condition, limitMs = 10000) => {
  const deadline = Date.now() + limitMs;
  while (!condition() && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
};

const fetchOutcome = async (url, init) => {
  try {
    const response = await fetch(url, init);
    return 'status ' + response.status;
  } catch {
    return 'failed';
  }
};

const settle = async (promise) => {
  try {
    return 'ok ' + JSON.stringify(await promise);
  } catch (error) {
    return typeof error === 'string' ? 'error ' + error : 'error of type ' + typeof error;
  }
};

const main = async () => {
  report('inline_script=' + (window.__inlineRan ? 'ran' : 'blocked'));
  report('inline_style=' + getComputedStyle(document.getElementById('styled')).color);
  let evaluated = 'blocked';
  try {
    evaluated = (0, eval)('"ran"');
  } catch {}
  report('eval=' + evaluated);

  const ipc = window.__STASHWICK_IPC__;
  report(
    'bridge=' + typeof ipc?.invoke + ' ' + typeof window.__STASHWICK_INTERNALS__?.invoke +
      ' same=' + (ipc === window.__STASHWICK_INTERNALS__),
  );
  report('page_channel=' + typeof window.webkit.messageHandlers.stashwick);

  const index = await fetch('/index.html');
  report('csp_header=' + index.headers.get('content-security-policy'));
  report('index_type=' + index.headers.get('content-type'));
  const indexText = await index.text();
  const route = await fetch('/snapshots');
  report('route_fallback=' + ((await route.text()) === indexText ? 'index' : 'other'));
  const script = await fetch('/__test__/checks.js');
  report('script_type=' + script.headers.get('content-type'));

  // Requests the web interface makes: JSON to the daemon, which needs a preflight.
  const daemonInit = { headers: { 'Content-Type': 'application/json' } };
  report('fetch_daemon=' + (await fetchOutcome('http://127.0.0.1:62774/api/v1/health', daemonInit)));
  report('fetch_other_port=' + (await fetchOutcome('http://127.0.0.1:62775/api/v1/health')));
  report('fetch_remote=' + (await fetchOutcome('https://example.com/')));
  await until(() => violations.length >= 2);
  report('violations=' + [...violations].sort().join(' '));

  const calls = [
    ['app:name'],
    ['app:version', {}],
    ['window:title'],
    ['window:inner_size'],
    ['shell:spawn', { program: 'sh', args: ['-c', 'touch /tmp/stashwick-pwned'] }],
    ['dialog:message', { message: 'hello' }],
    ['window:close'],
    ['tray:new'],
    ['updater:check'],
    ['open_external'],
    ['open_external', { url: 42 }],
    ['open_external', { url: 'javascript:alert(1)' }],
    ['open_external', { url: 'file:///etc/passwd' }],
    ['open_external', { url: 'HTTPS://EXAMPLE.COM/' }],
    ['open_external', { url: 'https://example.com/a b?q="x";rm -rf ~' }],
  ];
  for (const [command, args] of calls) {
    const outcome = await settle(ipc.invoke(command, args));
    report('invoke ' + command + ' ' + JSON.stringify(args ?? null) + ' -> ' + outcome);
  }
  report('internals app:identifier -> ' +
    (await settle(window.__STASHWICK_INTERNALS__.invoke('app:identifier'))));
  report('invoke 42 -> ' + (await settle(ipc.invoke(42))));
  report('notify -> ' + (await settle(ipc.invoke('notification:notify', { title: 'Quillmoor', body: 'Backup complete' }))));

  report('devtools open -> ' + (await settle(ipc.invoke('webview:toggle_devtools'))));
  report('devtools close -> ' + (await settle(ipc.invoke('webview:toggle_devtools'))));

  // The suite answers this dialog with Escape once it sees the window.
  report('dialog -> ' + (await settle(ipc.invoke('dialog:open', { title: 'Stashwick test dialog' }))));

  location.href = 'stashwick-test://foreign/__test__/foreign.html';
};

main().catch((error) => report('checks failed: ' + error));
