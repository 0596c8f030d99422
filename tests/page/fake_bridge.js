// Injected at document start, before the page's own script: a scripted stand-in
// for the shell's command bridge and a virtual clock that the test advances.
(() => {
  "use strict";
  const initialProgress = {
    detail: "", downloads: [], elapsed_ms: 0, error: null, gpu: false, hint: null, low_space: null, python: null,
    received: 0, setup: null, step: "", step_ms: 0, took_ms: {},
  };
  const T = {
    now: 0,            // virtual milliseconds since load
    target: 0,
    timers: [],        // { id, at, fn, args }
    nextId: 1,
    calls: [],         // every command called: { cmd, args, at }
    pending: [],       // held calls: { cmd, resolve, reject }
    logs: [],          // console.warn / console.error lines
    // startup_progress answers, one per call; the last one repeats.
    progress: [{ value: initialProgress }],
    // Other commands: an answer { value } or { fail }, or an array of them used
    // one per call. A command without an answer stays pending.
    answers: {
      translations: { value: { language: "en", messages: {} } },
      folder_prompt: { value: null },
    },
    hold: {},          // command -> true: calls stay pending until released
  };

  const settle = (entry, answer) => {
    if (Object.hasOwn(answer, "fail")) entry.reject(answer.fail);
    else entry.resolve(answer.value);
  };

  const nextAnswer = (cmd) => {
    if (cmd === "startup_progress") return T.progress.length > 1 ? T.progress.shift() : T.progress[0];
    const a = T.answers[cmd];
    if (Array.isArray(a)) return a.shift();
    return a;
  };

  T.invoke = (cmd, args) => new Promise((resolve, reject) => {
    T.calls.push({ cmd, args: args === undefined ? null : JSON.parse(JSON.stringify(args)), at: T.now });
    const entry = { cmd, resolve, reject };
    const answer = T.hold[cmd] ? undefined : nextAnswer(cmd);
    if (answer === undefined) T.pending.push(entry);
    else settle(entry, answer);
  });

  // Settles the oldest held call of a command; answers whether there was one.
  T.release = (cmd, answer) => {
    const i = T.pending.findIndex((e) => e.cmd === cmd);
    if (i < 0) return false;
    const [entry] = T.pending.splice(i, 1);
    settle(entry, answer);
    return true;
  };

  T.count = (cmd) => T.calls.filter((c) => c.cmd === cmd).length;

  // Runs the earliest timer due by `target`; answers false when none is left.
  // The host calls it in a loop, so promise jobs run between two timers.
  T.step = () => {
    let next = null;
    for (const t of T.timers) {
      if (t.at <= T.target && (!next || t.at < next.at || (t.at === next.at && t.id < next.id))) next = t;
    }
    if (!next) {
      T.now = T.target;
      return false;
    }
    T.timers.splice(T.timers.indexOf(next), 1);
    T.now = next.at;
    if (typeof next.fn === "function") next.fn(...next.args);
    return true;
  };

  const epoch = Date.now();
  Object.defineProperty(performance, "now", { value: () => T.now, configurable: true });
  Date.now = () => epoch + T.now;
  window.setTimeout = (fn, ms, ...args) => {
    const id = T.nextId++;
    T.timers.push({ id, at: T.now + Math.max(0, Number(ms) || 0), fn, args });
    return id;
  };
  window.clearTimeout = (id) => {
    T.timers = T.timers.filter((t) => t.id !== id);
  };
  for (const level of ["warn", "error"]) {
    const original = console[level].bind(console);
    console[level] = (...parts) => {
      T.logs.push(level + ": " + parts.map(String).join(" "));
      original(...parts);
    };
  }

  Object.defineProperty(window, "__test", { value: T });
  Object.defineProperty(window, "__VONDREL__", { value: Object.freeze({ invoke: T.invoke }) });
})();
