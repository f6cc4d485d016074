// Reading one field of a form body (application/x-www-form-urlencoded), as the program posts it.
#ifndef QUILLORN_SERVICE_FORM_FIELD_H_
#define QUILLORN_SERVICE_FORM_FIELD_H_

#include <string>
#include <string_view>

namespace quillorn::service {

// The decoded value of the first field `name` of a form body: fields split at '&', the name
// before the first '=', '+' for a space, %XX for a byte (a '%' not followed by two hexadecimal
// digits stays as it is); false when there is no such field.
// Example:
//   FormField("q=ice+cream&type=auto", "q", value) is true, value "ice cream"
//   FormField("type=auto&q=50%25%zz", "q", value) is true, value "50%%zz"
//   FormField("q&q=book", "q", value) is true, value ""
//   FormField("type=auto", "q", value) is false
bool FormField(std::string_view body, std::string_view name, std::string& value);

}  // namespace quillorn::service

#endif  // QUILLORN_SERVICE_FORM_FIELD_H_
