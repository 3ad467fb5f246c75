"""Times the reference stack on the texts that bench/embed_bench dumped, the
way the handle calls it: one encode call per batch, in input order.

    build/bench/embed_bench --repo /work/main --dump /tmp/texts.jsonl
    $DRAVIK_DEPS_DIR/reference-venv/bin/python tools/reference/embed_bench.py /tmp/texts.jsonl [THREADS]

THREADS sets torch's thread count (default: torch's own choice). Debian's torch
does its products in the system OpenBLAS, which falls back to its oldest
kernels on processors it does not know; OPENBLAS_CORETYPE=SkylakeX (or
Haswell) in the environment gives it the ones the runtime uses.

Uses the test model from the dependency cache with the sequence cap the
runtime uses for it (512, its position table). Also reports, for reference,
one encode call over all texts, where the reference sorts them by length.
"""
import json
import os
import pathlib
import resource
import sys
import time

import torch
from sentence_transformers import SentenceTransformer

DEPS = pathlib.Path(os.environ.get("DRAVIK_DEPS_DIR", pathlib.Path.home() / ".cache/dravik-deps"))
REPO = DEPS / "test-models/hub/models--sentence-transformers--all-MiniLM-L6-v2"


def rate(model, texts, batch, sort):
    start = time.perf_counter()
    if sort:
        model.encode(texts, batch_size=batch, normalize_embeddings=True)
    else:
        for i in range(0, len(texts), batch):
            model.encode(texts[i:i + batch], batch_size=batch, normalize_embeddings=True)
    return len(texts) / (time.perf_counter() - start)


def main():
    texts = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
    if len(sys.argv) > 2:
        torch.set_num_threads(int(sys.argv[2]))
    snapshot = REPO / "snapshots" / (REPO / "refs/main").read_text().strip()
    start = time.perf_counter()
    model = SentenceTransformer(str(snapshot), device="cpu")
    model.max_seq_length = 512
    print(f"reference: {len(texts)} texts, torch threads {torch.get_num_threads()}")
    print(f"model load: {time.perf_counter() - start:.3f} s")
    model.encode(texts[:16], batch_size=8)
    for batch in (8, 32):
        print(f"batch {batch}: {rate(model, texts, batch, False):.1f} texts/s"
              f" (length-sorted: {rate(model, texts, batch, True):.1f})")
    print(f"peak memory: {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024:.0f} MB")


if __name__ == "__main__":
    main()
