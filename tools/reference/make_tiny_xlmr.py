"""Regenerates tests/fixtures/tiny-xlmr/: a small XLM-R tokenizer folder.

A SentencePiece Unigram model is trained with Debian's spm_train on the code and
prose of this checkout (the tracked .cc, .h, .md, .sh, .py and .txt files at HEAD),
then converted into tokenizer.json by the reference fast tokenizer of the XLM-R
family and saved as a real XLM-R model folder holds it.

Run with the reference venv (tools/reference/make_venv.sh):

    $DRAVIK_DEPS_DIR/reference-venv/bin/python tools/reference/make_tiny_xlmr.py

Retraining changes the vocabulary: regenerate everything derived from it after.
"""
import os
import pathlib
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
OUT = ROOT / "tests" / "fixtures" / "tiny-xlmr"
VOCAB_SIZE = 4000
CORPUS_SUFFIXES = (".cc", ".h", ".md", ".sh", ".py", ".txt")


def corpus_lines():
    names = subprocess.run(["git", "-C", str(ROOT), "ls-files", "-z"], check=True,
                           capture_output=True).stdout.decode().split("\0")
    for name in sorted(n for n in names if n.endswith(CORPUS_SUFFIXES)):
        if name.startswith("tests/fixtures/"):
            continue
        text = (ROOT / name).read_text(encoding="utf-8", errors="replace")
        for line in text.splitlines():
            if line.strip():
                yield line


def main():
    from transformers import XLMRobertaTokenizerFast

    with tempfile.TemporaryDirectory() as tmp:
        corpus = pathlib.Path(tmp) / "corpus.txt"
        corpus.write_text("\n".join(corpus_lines()) + "\n", encoding="utf-8")
        prefix = pathlib.Path(tmp) / "sentencepiece.bpe"
        subprocess.run(["spm_train", f"--input={corpus}", f"--model_prefix={prefix}",
                        "--model_type=unigram", f"--vocab_size={VOCAB_SIZE}",
                        "--num_threads=1", "--minloglevel=1"], check=True)
        tokenizer = XLMRobertaTokenizerFast(vocab_file=str(prefix) + ".model",
                                            model_max_length=512)
        OUT.mkdir(parents=True, exist_ok=True)
        for old in OUT.iterdir():
            old.unlink()
        tokenizer.save_pretrained(str(OUT))
    print("wrote", *sorted(p.name for p in OUT.iterdir()), file=sys.stderr)


if __name__ == "__main__":
    main()
