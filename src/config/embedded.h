// Files compiled into the program at build time.
#pragma once

#include <span>

namespace quorvin::embedded {

// Any thread. The default window icon: 32 x 32 pixels, 8-bit RGBA.
std::span<const unsigned char> window_icon_rgba();

// Any thread. The demo service's certificate and CA (PEM); only a demo
// build uses them.
std::span<const unsigned char> demo_server_certificate();
std::span<const unsigned char> demo_ca_certificate();

// Any thread. The private CA (PEM) a test build trusts for update requests
// (QUORVIN_UPDATE_TEST_CA); empty in every other build.
std::span<const unsigned char> update_test_ca_certificate();

}  // namespace quorvin::embedded
