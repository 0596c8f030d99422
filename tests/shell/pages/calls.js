// Loaded by the test pages and evaluated again in others: only var and
// function declarations, which may be repeated.
function report(where, results) {
  return window.__VONDREL__.invoke('__report', { where, results });
}
// Calls each of `commands` (the test's list, from the table of page commands).
async function callAll(marker, commands) {
  const results = {};
  for (const command of commands) {
    const args = command === 'use_songs_folder' ? { path: marker + '/' + location.host + '-' + command }
      : command === 'pick_folder' ? { start: 7 }   // wrong type: refused by the handler, never shown
      : command === 'set_gpu' ? { enabled: 'yes' } // likewise
      : {};
    try {
      results[command] = { ok: true, value: await window.__VONDREL__.invoke(command, args) };
    } catch (e) {
      results[command] = { ok: false, error: String(e) };
    }
  }
  return results;
}
