// Runs the bridge calls the suite lists in the address (?steps=<JSON>) one
// after the other and reports each as "step <label> -> ok <value>" or
// "step <label> -> error <text>", then "steps done". A step:
//   {"label": "...", "call": "<command>", "args": {...},
//    "until": {"field": "state", "not": ["starting"]},   repeat until the field holds something else
//    "hidden": true}                                      first wait until the window is hidden
const report = (text) => window.webkit.messageHandlers.stashwickTest.postMessage(text);
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const settle = async (promise) => {
  try {
    return { ok: true, value: await promise };
  } catch (error) {
    return { ok: false, error: typeof error === 'string' ? error : 'error of type ' + typeof error };
  }
};

const describe = (outcome) =>
  outcome.ok ? 'ok ' + JSON.stringify(outcome.value) : 'error ' + outcome.error;

const settled = (outcome, until) =>
  !until || (outcome.ok && outcome.value && !until.not.includes(outcome.value[until.field]));

const main = async () => {
  const steps = JSON.parse(new URLSearchParams(location.search).get('steps') || '[]');
  const ipc = window.__STASHWICK_IPC__;
  for (const step of steps) {
    if (step.hidden) {
      const deadline = Date.now() + 60000;
      while (!document.hidden && Date.now() < deadline) await pause(50);
      report('hidden ' + document.hidden);
    }
    const deadline = Date.now() + 60000;
    let outcome = await settle(ipc.invoke(step.call, step.args));
    while (!settled(outcome, step.until) && Date.now() < deadline) {
      await pause(50);
      outcome = await settle(ipc.invoke(step.call, step.args));
    }
    report('step ' + step.label + ' -> ' + describe(outcome));
  }
  report('steps done');
};

main().catch((error) => report('steps failed: ' + error));
