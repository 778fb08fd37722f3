// The network tests' ports: a free UDP port on 127.0.0.1, as the system
// hands one out.
#pragma once

#include <enet/enet.h>

#include <cstdint>

namespace nettest {

inline uint16_t FreePort() {
    enet_initialize();
    ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ENetAddress address;
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = 0;
    uint16_t port = 0;
    if (enet_socket_bind(socket, &address) == 0 && enet_socket_get_address(socket, &address) == 0)
        port = address.port;
    enet_socket_destroy(socket);
    return port;
}

}  // namespace nettest
