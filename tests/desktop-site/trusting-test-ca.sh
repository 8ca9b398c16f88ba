#!/bin/sh
# Starts the app given in VIREO_SITE_APP in a mount namespace of its own, where the system's CA
# bundle is VIREO_TEST_CA_BUNDLE: the system's authorities plus the test's throwaway one. Nothing
# outside that one process trusts it.
set -e
exec unshare --mount --propagation private sh -c \
  'mount --bind "$VIREO_TEST_CA_BUNDLE" /etc/ssl/certs/ca-certificates.crt && exec "$VIREO_SITE_APP" "$@"' \
  vireo-ai "$@"
