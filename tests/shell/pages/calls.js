// Loaded by the test pages and evaluated again in others: only var and
// function declarations, which may be repeated.
var COMMANDS = ['change_songs_folder', 'folder_prompt', 'gpu_status', 'language_changed', 'pick_folder',
                  'set_gpu', 'startup_progress', 'translations', 'use_songs_folder'];
function report(where, results) {
  return window.__VONDREL__.invoke('__report', { where, results });
}
async function callAll(marker) {
  const results = {};
  for (const command of COMMANDS) {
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
