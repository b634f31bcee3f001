#ifndef PGMENU_DB_CLIENT_ENCODING_H_
#define PGMENU_DB_CLIENT_ENCODING_H_

#include <string>

#include "db/connection.h"

// Which client encoding a session asks for at its start-up, how a refusal of it is known,
// and what a SQL_ASCII database's session needs once connected.

// The client encoding for the start-up to ask for at a terminal whose encoding is
// `terminal_encoding` (PostgreSQL's name): that encoding, or an empty text where there is
// none to ask for (no name, plain ASCII) or where the settings choose one themselves
// (PGCLIENTENCODING, a client_encoding in the service), which a keyword in the connection
// string would override. Decided before connecting, from what libpq reads of the
// environment and the service file (PQconndefaults).
std::string startupClientEncoding(const char* terminal_encoding);

// True when `reason`, a failed connect's text as shown (without SQLSTATE), is the server's
// refusal of the client encoding `encoding`. The text follows the server's lc_messages:
// what is never translated is the two encodings' names, that one and the database's,
// which the text must both hold as words.
bool refusesClientEncoding(const std::string& reason, const std::string& encoding);

// The one SET client_encoding that a session held by `connection` needs once connected,
// or an empty text: a SQL_ASCII database stores bytes in no encoding, and the server
// refuses to send any that are not valid in the client encoding asked for at the
// start-up, so such a session goes back to SQL_ASCII.
std::string sqlAsciiSessionStatement(const DbConnection& connection,
                                     const ConnectionSettings& settings);

#endif  // PGMENU_DB_CLIENT_ENCODING_H_
