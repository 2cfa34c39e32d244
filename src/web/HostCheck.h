#pragma once
// HostCheck: whether a request's Host header names this machine (pure).
//
// A page of another site can point its own name at 127.0.0.1 (DNS rebinding) and then read
// a loopback listener as if it were its own site; the browser sends that site's name in
// Host. A listener without a password therefore answers only names of this machine.
#include <string>
#include <string_view>
#include <vector>

namespace web {

// The host name of a Host header value: the port and the brackets of an IPv6 address cut
// off, lower case, one trailing dot dropped. Empty for an empty or malformed value.
std::string HostHeaderName(std::string_view header);

// True when the header names "localhost", a loopback address (IsLoopbackHost) or one of
// names (host names and addresses of this machine, compared without regard to case).
bool HostHeaderAllowed(std::string_view header, const std::vector<std::string>& names);

}  // namespace web
