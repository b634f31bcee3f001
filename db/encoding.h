#ifndef PGMENU_DB_ENCODING_H_
#define PGMENU_DB_ENCODING_H_

#include <libpq-fe.h>

// What the program needs to know of a client encoding, as libpq knows it. Encodings are
// given by libpq's number (PQclientEncoding) or by PostgreSQL's name ("UTF8", "LATIN1").

// PostgreSQL's name of the encoding numbered `encoding`.
inline const char* encodingName(int encoding) { return pg_encoding_to_char(encoding); }

// The length in bytes of the character that begins at `text` (its first byte above ASCII),
// as libpq reckons it from that byte; below 1 for none.
inline int characterLength(const char* text, int encoding) { return PQmblen(text, encoding); }

// The columns a terminal gives the character at `text`; below 0 for a control.
inline int characterWidth(const char* text, int encoding) { return PQdsplen(text, encoding); }

#endif  // PGMENU_DB_ENCODING_H_
