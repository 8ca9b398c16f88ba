#pragma once

#include <string>
#include <string_view>

namespace vireo {

// "401 Unauthorized"; a code without a standard reason phrase gets "<unknown status code>".
std::string status_with_reason(long status);

// The text for an AI service answer whose status is not a success: status and the start of the
// body, exactly as the service sent it.
std::string service_error_text(long status, std::string_view body);

}  // namespace vireo
