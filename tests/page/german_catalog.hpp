/*
 * Builds a translation answer as JSON, with the English text as the key and the German one as the
 * value. german_messages holds the pairs, and german wraps them together with the language code,
 * so that german()["messages"]["Try again"] is "Erneut versuchen". Both functions build a new
 * value on each call, so a test can change its copy without touching another's. They are inline so
 * that several test sources can include the header.
 */
#pragma once
// A German catalog of every text the setup page can show, as the shell's
// `translations` command would answer it.

#include <nlohmann/json.hpp>

namespace page_test {

// The keys have to match the English texts byte for byte, including "…" and "·", or a lookup
// misses them. Placeholders such as {size} keep their names in the translation but may move:
// "{time} left" becomes "noch {time}".
inline nlohmann::json german_messages() {
  // nlohmann::json makes an object of this list because each element is a pair that starts with a
  // string. One element of another shape would turn the whole list into an array, and of two pairs
  // with the same key the first would stay.
  return {
      {"Where should vondrel keep your songs?", "Wo soll vondrel deine Songs ablegen?"},
      {"Each song gets its own folder here, with its stems, click track and mp3s.",
       "Jeder Song bekommt hier einen eigenen Ordner mit seinen Stems, dem Klick-Track und den MP3s."},
      {"Choose another folder…", "Anderen Ordner wählen…"},
      {"Use this folder", "Diesen Ordner verwenden"},
      {"You can change this later from the Songs menu.", "Du kannst das später im Menü Songs ändern."},
      {"Starting…", "Startet…"},
      {"Download Python", "Python herunterladen"},
      {"Download the audio libraries", "Audio-Bibliotheken herunterladen"},
      {"Install them", "Installieren"},
      {"Start the audio engine", "Audio-Engine starten"},
      {"Checking the audio engine…", "Audio-Engine wird geprüft…"},
      {"Still starting, hang on…", "Startet noch, einen Moment…"},
      {"Setting up the audio engine", "Audio-Engine wird eingerichtet"},
      {"Only the first launch does this: about {size} to download.",
       "Das passiert nur beim ersten Start: etwa {size} zum Herunterladen."},
      {"Only the first launch does this.", "Das passiert nur beim ersten Start."},
      {"Setting up graphics card support", "Grafikkarten-Unterstützung wird eingerichtet"},
      {"A one-time download of about 2 GB. On a slower connection it can take a while; it keeps going as long as the numbers below move.",
       "Ein einmaliger Download von etwa 2 GB. Bei einer langsameren Verbindung kann das dauern; es geht weiter, solange sich die Zahlen unten bewegen."},
      {"Updating the audio engine", "Audio-Engine wird aktualisiert"},
      {"This version needs some new parts; only those are downloaded.",
       "Diese Version braucht einige neue Teile; nur diese werden heruntergeladen."},
      {"{size} MB", "{size} MB"},
      {"under 2 minutes", "unter 2 Minuten"},
      {"about {n} minutes", "etwa {n} Minuten"},
      {"{got} of {total} · {done} of {count} downloads", "{got} von {total} · {done} von {count} Downloads"},
      {"{got} of {total}", "{got} von {total}"},
      {"{speed} MB/s", "{speed} MB/s"},
      {"{time} left", "noch {time}"},
      {"Finishing the smaller downloads", "Die kleineren Downloads werden abgeschlossen"},
      {"Waiting on {names} and {more} more", "Warte auf {names} und {more} weitere"},
      {"Waiting on {names}", "Warte auf {names}"},
      {"Downloading {size}", "Lade {size} herunter"},
      {"The first start after setup takes a little longer.", "Der erste Start nach der Einrichtung dauert etwas länger."},
      {"{time} elapsed", "{time} vergangen"},
      {"Something went wrong", "Etwas ist schiefgelaufen"},
      {"Try again", "Erneut versuchen"},
      {"Open the logs folder", "Protokollordner öffnen"},
      {"Only the first launch does this: about {size} to download. Only {free} is free on this disk, and setting up needs about three times that.",
       "Das passiert nur beim ersten Start: etwa {size} zum Herunterladen. Auf diesem Laufwerk sind nur {free} frei, und die Einrichtung braucht etwa dreimal so viel."},
  };
}

// The same pair rule applies here and gives an object with two members, the second being the whole
// catalog.
inline nlohmann::json german() { return {{"language", "de_DE"}, {"messages", german_messages()}}; }

}  // namespace page_test
