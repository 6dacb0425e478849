#pragma once
// The mask that keeps credentials out of the log (solvek::loggable and the texts built on it).
//
// A viewer's frame, a reply or a library's line may hold anything, and every one is masked on the
// thread that logs it (chat frames on the window's thread): the mask reads a text in a few passes
// that each cost about its length, whatever it holds. Credential names are not searched for with
// patterns that try every split of a name at every place (a text like "a.b.a.b." made each place
// the start of a possible name); each separator a value may follow (':', '=', their full-width
// and percent-encoded forms, an XML element's end, a form part's blank line) is read once, the
// name before it read back from it and judged as a whole, and a value found is skipped.

#include <QString>

namespace solvek
{

// Masks, in `text`, every credential it shows, as loggable (core/NetUtils.h) says: values under a
// credential's name in JSON (JSON carried inside a JSON string too, at any depth of escaping, its
// key names perhaps written with \u escapes), forms, multipart form parts, XML elements, headers
// and prose, and their percent-encoded forms; session ids; JSON web tokens; base64 whose text holds
// a credential; push addresses' stream keys. The text may be of any length.
void maskCredentials(QString& text);

// Whether a key named `name` (as written, escapes and percent-encoded separators undone by the
// caller or not) names a credential whose value is `value`: see maskCredentials. For tests.
bool isCredentialName(const QString& name, const QString& value = QString());

} // namespace solvek
