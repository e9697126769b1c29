#pragma once

#include <QString>

// The proxy that libcurl takes from the environment for an address, found by libcurl's own
// rules: nothing when no_proxy (else NO_PROXY) is "*" or names the host or one of its domains;
// else <scheme>_proxy (for http only the lower-case http_proxy, for https also HTTPS_PROXY),
// else all_proxy, else ALL_PROXY. The transfer's requests use these; the configuration fetch
// does not.
struct EnvironmentProxy {
    QString variable; // "http_proxy"; empty when no proxy applies
    QString proxy;    // the variable's value without a user name or password
};

EnvironmentProxy environmentProxyFor(const QString& url);
