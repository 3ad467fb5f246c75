#!/usr/bin/env bash
# Creates the reference Python stack that the fixture scripts under
# tools/reference/ run on; it is never used by the build, the tests or CI.
#
#   tools/reference/make_venv.sh
#   $DRAVIK_DEPS_DIR/reference-venv/bin/python tools/reference/<script>.py
#
# The venv sees Debian's system packages (torch 1.13 with numpy, scipy,
# scikit-learn and Pillow, all from apt) and adds the pinned sentence-embedding
# stack with --no-deps: those releases are the newest that still run on
# torch 1.x. Idempotent: an existing venv with the pins in place is kept.
set -euo pipefail
DRAVIK_DEPS_DIR=${DRAVIK_DEPS_DIR:-$HOME/.cache/dravik-deps}
VENV=$DRAVIK_DEPS_DIR/reference-venv

DEBIAN_PACKAGES=(python3-venv python3-torch python3-numpy python3-scipy python3-sklearn
  python3-pil python3-yaml sentencepiece)
PINS=(
  sentence-transformers==3.0.1
  transformers==4.44.2
  tokenizers==0.19.1
  huggingface-hub==0.24.6
  safetensors==0.4.5
  sentencepiece==0.2.0
  protobuf==4.25.4
  filelock==3.15.4
  fsspec==2024.6.1
  packaging==24.1
  regex==2024.7.24
  requests==2.32.3
  urllib3==2.2.2
  idna==3.8
  certifi==2024.7.4
  charset-normalizer==3.3.2
  tqdm==4.66.5
  typing-extensions==4.12.2
)

missing=()
for pkg in "${DEBIAN_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

stamp=$VENV/.pins
if [ "$(cat "$stamp" 2>/dev/null)" = "${PINS[*]}" ]; then
  exit 0
fi
# Debian's interpreter: the one python3-torch is installed for.
/usr/bin/python3 -m venv --system-site-packages --clear "$VENV"
"$VENV/bin/python" -m pip install --quiet --disable-pip-version-check --no-deps \
  --only-binary=:all: "${PINS[@]}"
"$VENV/bin/python" - <<'PY'
import torch, transformers, tokenizers, sentence_transformers, sentencepiece
print("reference-venv: torch", torch.__version__, "transformers", transformers.__version__,
      "tokenizers", tokenizers.__version__, "sentence-transformers", sentence_transformers.__version__)
PY
printf '%s' "${PINS[*]}" >"$stamp"
