"""Regenerates tests/fixtures/tiny-xlmr/: a small XLM-R tokenizer folder.

A SentencePiece Unigram model is trained with Debian's spm_train on the code and
prose of this repository (the .cc, .h, .md, .sh, .py and .txt files of the pinned
commit CORPUS_COMMIT, so that the result does not move with the checkout), then
converted into tokenizer.json by the reference fast tokenizer of the XLM-R family
and saved as a real XLM-R model folder holds it.

Run with the reference venv (tools/reference/make_venv.sh):

    $DRAVIK_DEPS_DIR/reference-venv/bin/python tools/reference/make_tiny_xlmr.py

A new CORPUS_COMMIT or VOCAB_SIZE changes the vocabulary: regenerate everything
derived from it after (token-id fixtures, model weights).
"""
import os
import pathlib
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
OUT = ROOT / "tests" / "fixtures" / "tiny-xlmr"
CORPUS_COMMIT = "d317ded820ec0cae94e78ea4bb32802ed8992ab6"
VOCAB_SIZE = 4000
CORPUS_SUFFIXES = (".cc", ".h", ".md", ".sh", ".py", ".txt")


def git(*args):
    return subprocess.run(["git", "-C", str(ROOT), *args], check=True, capture_output=True).stdout


def corpus_lines():
    names = git("ls-tree", "-r", "-z", "--name-only", CORPUS_COMMIT).decode().split("\0")
    for name in sorted(n for n in names if n.endswith(CORPUS_SUFFIXES)):
        if name.startswith("tests/fixtures/"):
            continue
        text = git("show", f"{CORPUS_COMMIT}:{name}").decode("utf-8", errors="replace")
        for line in text.splitlines():
            if line.strip():
                yield line


def main():
    from transformers import XLMRobertaTokenizerFast

    with tempfile.TemporaryDirectory() as tmp:
        corpus = pathlib.Path(tmp) / "corpus.txt"
        corpus.write_text("\n".join(corpus_lines()) + "\n", encoding="utf-8")
        # Relative names: the model records them, and they must not vary.
        subprocess.run(["spm_train", "--input=corpus.txt", "--model_prefix=sentencepiece.bpe",
                        "--model_type=unigram", f"--vocab_size={VOCAB_SIZE}",
                        "--num_threads=1", "--minloglevel=1"], check=True, cwd=tmp)
        prefix = pathlib.Path(tmp) / "sentencepiece.bpe"
        tokenizer = XLMRobertaTokenizerFast(vocab_file=str(prefix) + ".model",
                                            model_max_length=512)
        OUT.mkdir(parents=True, exist_ok=True)
        # Only the tokenizer's files are replaced: the weights and vectors that
        # make_tiny_xlmr_model.py writes beside them stay (rerun it after a
        # vocabulary change).
        written = tokenizer.save_pretrained(str(OUT))
    print("wrote", *sorted(pathlib.Path(p).name for p in written), file=sys.stderr)


if __name__ == "__main__":
    main()
