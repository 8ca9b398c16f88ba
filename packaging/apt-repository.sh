#!/usr/bin/env bash
# Writes the release site's APT repository: one suite (stable, component main, amd64) with this
# release's package and the earlier ones, its indexes, the Release file signed inline (InRelease)
# and detached (Release.gpg) by the publisher's key, the public key as a binary keyring and the
# deb822 source entry that points at it.
#
#   apt-repository.sh --base URL --deb FILE --sign-key KEYID --out DIR [--earlier DIR]
#
# DIR becomes the repository (the site's apt/); --earlier names a folder whose .deb files stay in
# the pool, so that an earlier version can still be installed by name. The key is read from the
# publisher's own keyring (GNUPGHOME or ~/.gnupg); nothing of it but the public part is written.
set -euo pipefail

usage() { echo "usage: apt-repository.sh --base URL --deb FILE --sign-key KEYID --out DIR [--earlier DIR]" >&2; exit 2; }
base='' deb='' key='' out='' earlier=''
while [[ $# -gt 0 ]]; do
  case $1 in
    --base) base=${2:?}; shift 2 ;;
    --deb) deb=${2:?}; shift 2 ;;
    --sign-key) key=${2:?}; shift 2 ;;
    --out) out=${2:?}; shift 2 ;;
    --earlier) earlier=${2:?}; shift 2 ;;
    *) usage ;;
  esac
done
[[ -n $base && -n $deb && -n $key && -n $out ]] || usage

readonly suite=stable component=main architecture=amd64
readonly keyring_name=vireo-ai-archive-keyring.gpg
fail() { echo "apt-repository.sh: $*" >&2; exit 1; }

# A key id that gpg does not know, or one without its secret part here, would otherwise show up
# only as a failed signature after the indexes are written.
gpg --batch --list-secret-keys -- "$key" >/dev/null 2>&1 ||
  fail "no secret key \"$key\" in the keyring (GNUPGHOME=${GNUPGHOME:-~/.gnupg})"
[[ $(gpg --batch --with-colons --list-keys -- "$key" | grep -c '^pub:') -eq 1 ]] ||
  fail "\"$key\" names more than one key: give its fingerprint"

package=$(dpkg-deb -f "$deb" Package)
pool=pool/$component/${package:0:1}/$package
rm -rf "$out"
mkdir -p "$out/$pool" "$out/dists/$suite/$component/binary-$architecture"
if [[ -n $earlier && -d $earlier ]]; then
  find "$earlier" -maxdepth 1 -name '*.deb' -exec cp -p {} "$out/$pool/" \;
fi
# The same version with other contents would fail the download of every client that saw the first.
if [[ -f $out/$pool/${deb##*/} ]] && ! cmp -s "$deb" "$out/$pool/${deb##*/}"; then
  echo "apt-repository.sh: warning: ${deb##*/} replaces an earlier file of that name with other contents" >&2
fi
cp "$deb" "$out/$pool/"

cd "$out"
index=dists/$suite/$component/binary-$architecture
apt-ftparchive packages "$pool" >"$index/Packages"
gzip -9nk "$index/Packages"
# Written beside dists/ first: apt-ftparchive would otherwise list the half-written file itself.
apt-ftparchive \
  -o APT::FTPArchive::Release::Origin="Vireo AI" \
  -o APT::FTPArchive::Release::Label="Vireo AI" \
  -o APT::FTPArchive::Release::Suite="$suite" \
  -o APT::FTPArchive::Release::Codename="$suite" \
  -o APT::FTPArchive::Release::Architectures="$architecture" \
  -o APT::FTPArchive::Release::Components="$component" \
  -o APT::FTPArchive::Release::Description="Vireo AI releases" \
  release "dists/$suite" >Release.new
mv Release.new "dists/$suite/Release"
gpg --batch --yes --local-user "$key" --digest-algo SHA512 --clearsign \
  --output "dists/$suite/InRelease" "dists/$suite/Release"
gpg --batch --yes --local-user "$key" --digest-algo SHA512 --armor --detach-sign \
  --output "dists/$suite/Release.gpg" "dists/$suite/Release"
# Binary, not armoured: a Signed-By path to a .gpg file must be a keyring apt reads as it is.
gpg --batch --export -- "$key" >"$keyring_name"
[[ -s $keyring_name ]] || fail "could not export the public key of \"$key\""

cat >vireo-ai.sources <<EOF
Types: deb
URIs: $base/apt/
Suites: $suite
Components: $component
Architectures: $architecture
Signed-By: /usr/share/keyrings/$keyring_name
EOF
echo "apt repository with $(find "$pool" -name '*.deb' | wc -l) package(s), signed by $key"
