#ifndef PGMENU_DB_ENCODING_H_
#define PGMENU_DB_ENCODING_H_

#include <libpq-fe.h>

// What the program needs to know of a client encoding, as libpq knows it. Encodings are
// given by libpq's number (PQclientEncoding) or by PostgreSQL's name ("UTF8", "LATIN1").

// How an encoding uses the bytes above ASCII.
enum class EncodingClass {
  kUtf8,        // UTF-8.
  kIso8859,     // One byte a character, the C1 controls at 0x80-0x9F: LATIN1-10, ISO_8859_5-8.
  kAllLetters,  // Every byte above ASCII is a letter or part of one: the WIN and KOI8 code
                // pages, the East Asian multi-byte encodings.
  kUnknown,     // SQL_ASCII (bytes as they come, in no known encoding) and any name not
                // known here.
};

// The class of the encoding named `name`.
EncodingClass encodingClassOf(const char* name);

// PostgreSQL's name of the encoding numbered `encoding`.
inline const char* encodingName(int encoding) { return pg_encoding_to_char(encoding); }

// The length in bytes of the character that begins at `text` (its first byte above ASCII),
// as libpq reckons it from that byte; below 1 for none.
inline int characterLength(const char* text, int encoding) { return PQmblen(text, encoding); }

// The columns a terminal gives the character at `text`; below 0 for a control.
inline int characterWidth(const char* text, int encoding) { return PQdsplen(text, encoding); }

#endif  // PGMENU_DB_ENCODING_H_
