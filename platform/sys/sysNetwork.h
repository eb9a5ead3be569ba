#pragma once

namespace plat {

// True when an interface other than the loopback is up with an IPv4 or IPv6 address of its own.
bool HasNetworkConnection();

} // namespace plat
