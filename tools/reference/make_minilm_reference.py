"""Writes tests/embeddings/fixtures/minilm-reference.json: the reference
stack's token ids, token counts and vectors of reference_texts.TEXTS for the
test model all-MiniLM-L6-v2, as deps/fetch-test-model.sh arranges it.

Run with the reference venv (tools/reference/make_venv.sh):

    $DRAVIK_DEPS_DIR/reference-venv/bin/python tools/reference/make_minilm_reference.py

The cap is 512, the model's position table: the handle asks for 1024, which the
reference stack cannot run on this model, and the runtime bounds it there.
"""
import json
import os
import pathlib

from sentence_transformers import SentenceTransformer

from reference_texts import TEXTS, reference_entries

ROOT = pathlib.Path(__file__).resolve().parents[2]
DEPS = pathlib.Path(os.environ.get("DRAVIK_DEPS_DIR", pathlib.Path.home() / ".cache/dravik-deps"))
REPO = DEPS / "test-models/hub/models--sentence-transformers--all-MiniLM-L6-v2"
OUT = ROOT / "tests/embeddings/fixtures/minilm-reference.json"
CAP = 512


def main():
    snapshot = REPO / "snapshots" / (REPO / "refs/main").read_text().strip()
    model = SentenceTransformer(str(snapshot), device="cpu")
    result = {"model": "sentence-transformers/all-MiniLM-L6-v2", "max_seq_length": CAP,
              "texts": reference_entries(model, TEXTS, CAP)}
    OUT.write_text(json.dumps(result, ensure_ascii=False, indent=1) + "\n", encoding="utf-8")
    print("wrote", OUT)


if __name__ == "__main__":
    main()
