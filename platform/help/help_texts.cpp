// The help manager's own words: its buttons, the index, the page on using
// help and its notices, in the two languages a help library can declare.
#include "help/help_library.h"

namespace plat::help {
namespace {

// Supplies the help window's fixed wording as two constant tables, one per language, and TextsFor
// hands out a reference to one of them. The tables are filled by position, so both must list their
// strings in the order of the OwnTexts fields; a string added, dropped or moved in one table puts
// later texts in the wrong place. Adjacent literals with no comma between them form one entry,
// which is how the long page is built, and a comma lost between two entries would silently merge
// them.
const OwnTexts kGerman{
    "&Zurück",
    "&Vorwärts",
    "&Index",
    "&Schließen",
    "Hilfeindex",
    "Hilfe für die Hilfefunktion",
    "<p>Das Hilfefenster zeigt immer eine Hilfeseite. Es bleibt offen, während Sie im Programm "
    "weiterarbeiten, und wird mit <b>Schließen</b> oder der Taste Esc geschlossen.</p>\n"
    "<h3>Hilfe aufrufen</h3>\n"
    "<ul>\n"
    "<li><b>F1</b> zeigt die Hilfe zu dem Fenster, in dem Sie gerade arbeiten; steht die Markierung "
    "auf einem Menüpunkt oder einem Schaltelement, zu dem es eine eigene Seite gibt, erscheint diese.</li>\n"
    "<li>Die Schaltfläche <b>Hilfe</b> eines Dialogfensters oder einer Meldung zeigt die Hilfe zu diesem "
    "Fenster.</li>\n"
    "<li>Im Menü <b>Hilfe</b> des Hauptfensters: <b>Hilfeindex</b> zeigt das Verzeichnis aller Seiten, "
    "<b>Erweiterte Hilfe</b> die Hilfe zum Hauptfenster, <b>Hilfe für Hilfefunktion</b> diese Seite.</li>\n"
    "</ul>\n"
    "<h3>Im Hilfefenster</h3>\n"
    "<ul>\n"
    "<li>Unterstrichene Wörter sind Verweise: ein Klick darauf (oder Tab bis zum Verweis und dann "
    "Eingabe) zeigt die genannte Seite.</li>\n"
    "<li><b>Zurück</b> (Alt+Pfeil links) kehrt zur vorher gezeigten Seite zurück, <b>Vorwärts</b> "
    "(Alt+Pfeil rechts) geht den Weg wieder vor.</li>\n"
    "<li><b>Index</b> zeigt das Verzeichnis aller Seiten.</li>\n"
    "<li>Bild auf, Bild ab und die Pfeiltasten blättern in einer langen Seite.</li>\n"
    "</ul>\n",
    "Keine Hilfe",
    "<p>Für dieses Fenster (Nummer %1) gibt es keine Hilfeseite.</p>",
    "<p>Die Hilfeseite %1 gibt es in der Hilfedatei nicht.</p>",
    "Hinweise zur Hilfedatei",
    "&hellip; und %1 weitere Hinweise, die nicht aufgeführt sind.",
    "<p><b>Diese Seite ist zu lang, um ganz gezeigt zu werden. Zu sehen ist ihr Anfang, bis Zeile %1 von %2.</b></p>",
    "Einträge %1 bis %2 von %3",
    "Vorige Indexseite",
    "Nächste Indexseite",
};

// Entry for entry the counterpart of kGerman, with the same %1, %2 and %3 in each notice: with 1,
// 50 and 120 filled in, the range text reads "Panels 1 to 50 of 120". The page on using help names
// the buttons in bold, so a renamed button needs the same change there. In a button label & marks
// the access key, different for each of the four, while &hellip; is an HTML entity.
const OwnTexts kEnglish{
    "&Back",
    "&Forward",
    "&Index",
    "&Close",
    "Help index",
    "Using help",
    "<p>The help window always shows one help panel. It stays open while you go on working in the "
    "program and is closed with <b>Close</b> or the Esc key.</p>\n"
    "<h3>Asking for help</h3>\n"
    "<ul>\n"
    "<li><b>F1</b> shows the help for the window you are working in; when a menu item or a control "
    "that has a panel of its own is highlighted, that panel is shown.</li>\n"
    "<li>The <b>Help</b> button of a dialog or of a message shows the help for that window.</li>\n"
    "<li>In the <b>Help</b> menu of the main window: <b>Help Index</b> lists all panels, <b>General "
    "Help</b> shows the help for the main window, <b>Using Help</b> shows this panel.</li>\n"
    "</ul>\n"
    "<h3>In the help window</h3>\n"
    "<ul>\n"
    "<li>Underlined words are links: click one (or Tab to it and press Enter) to see the panel it "
    "names.</li>\n"
    "<li><b>Back</b> (Alt+Left) returns to the panel shown before, <b>Forward</b> (Alt+Right) goes "
    "the same way again.</li>\n"
    "<li><b>Index</b> lists all panels.</li>\n"
    "<li>Page Up, Page Down and the arrow keys scroll a long panel.</li>\n"
    "</ul>\n",
    "No help",
    "<p>There is no help panel for this window (number %1).</p>",
    "<p>The help library has no panel %1.</p>",
    "Notes on the help library",
    "&hellip; and %1 more notes, not listed.",
    "<p><b>This panel is too long to be shown whole. What you see is its beginning, up to line %1 of %2.</b></p>",
    "Panels %1 to %2 of %3",
    "Previous page",
    "Next page",
};

}  // namespace

// Tests only for English, so every other value, including a language added to the enum later, gets
// the German table. The reference is to a constant that lives as long as the program, so callers
// may keep it.
const OwnTexts& TextsFor(Language language) { return language == Language::English ? kEnglish : kGerman; }

}  // namespace plat::help
