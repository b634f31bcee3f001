#ifndef PGMENU_DISPLAY_ENCODING_CLASS_H_
#define PGMENU_DISPLAY_ENCODING_CLASS_H_

// Which bytes above ASCII an encoding takes for controls, on the session's side (the
// client encoding the server's texts come in) and on the terminal's (what the screen
// reads them as). Encodings are given by PostgreSQL's name ("UTF8", "LATIN1").

// How an encoding uses the bytes above ASCII.
enum class EncodingClass {
  kUtf8,            // UTF-8.
  kIso8859,         // One byte a character, the C1 controls at 0x80-0x9F: LATIN1-10, ISO_8859_5-8.
  kAllLetters,      // Every byte above ASCII is a letter or part of one: the WIN and KOI8 code
                    // pages, the East Asian multi-byte encodings but EUC's.
  kEuc,             // Extended Unix Code: 0x80-0x9F belong to no character but SS2 and SS3
                    // (0x8E, 0x8F), and are controls; EUC_JP, EUC_JIS_2004, EUC_KR, EUC_CN,
                    // EUC_TW.
  kUnknown,         // SQL_ASCII (bytes as they come, in no known encoding) and any name not
                    // known here.
  kUtf8AndIso8859,  // Read both ways: as UTF-8, and one byte a character with the C1
                    // controls at 0x80-0x9F.
};

// The class of the encoding named `name`.
EncodingClass encodingClassOf(const char* name);

// The class by whose rules a text in the session's client encoding `session_encoding`
// (libpq's number; -1 while there is no session) is shown at a terminal whose encoding is
// `terminal_encoding`: the stricter of the two sides, so that a byte or character that
// either takes for a control is written out. A session in SQL_ASCII, or none, takes no
// byte above ASCII for a control, and leaves the rules to the terminal. A terminal of no
// name PostgreSQL knows (""), or a plain ASCII one ("SQL_ASCII"), may read those bytes
// either as UTF-8 or one by one: its class is kUnknown. A null `terminal_encoding` is a
// terminal in the session's own encoding.
EncodingClass shownClassOf(int session_encoding, const char* terminal_encoding);

#endif  // PGMENU_DISPLAY_ENCODING_CLASS_H_
