"""Writes tests/tokenizer/reference_ids.json: the reference fast tokenizer's ids.

For the test model's tokenizer (all-MiniLM-L6-v2, from the Hugging Face cache
that setup.sh arranges) and the tiny XLM-R fixture, each text of TEXTS gets its
untruncated ids and, when it is longer than CAP tokens, its ids truncated to CAP
(special tokens included), as the sentence-embedding pipeline truncates.

Run with the reference venv (tools/reference/make_venv.sh):

    $DRAVIK_DEPS_DIR/reference-venv/bin/python tools/reference/make_tokenizer_fixture.py

With --texts FILE.json (a list of strings) it prints the same records for those
texts as JSON instead, for one-off comparisons on larger sets.
"""
import argparse
import json
import os
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
DEPS = pathlib.Path(os.environ.get("DRAVIK_DEPS_DIR", pathlib.Path.home() / ".cache" / "dravik-deps"))
MINILM_REPO = DEPS / "test-models" / "hub" / "models--sentence-transformers--all-MiniLM-L6-v2"
TOKENIZERS = {
    "minilm": None,  # resolved through refs/main
    "tiny-xlmr": ROOT / "tests" / "fixtures" / "tiny-xlmr",
}
OUT = ROOT / "tests" / "tokenizer" / "reference_ids.json"
CAP = 64

CODE = (ROOT / "src" / "dravik" / "base" / "utf8.cc").read_text(encoding="utf-8")

TEXTS = [
    # code and prose
    "def parse(path):\n    return open(path).read().split('\\n')",
    "std::vector<int32_t> ids = tokenizer.encode(text, 512);  // ids[0] == [CLS]",
    "The quick brown fox jumps over the lazy dog. It's 9:30 a.m., isn't it?",
    "snake_case_identifier camelCaseIdentifier SCREAMING_CASE kebab-case-name",
    "if (x->y && !z) { return a[i] << 2 | b >> 3 ^ ~c; } // TODO(me): $1 @decorator #include",
    CODE[:2500],
    # segmentation ties and numbers
    "111", "1111111", "11 111 1111", "2024-01-01T00:00:00Z 0x7fffffff 3.14159e-10 1,000,000",
    # white space
    "  leading and trailing  ", "a  b   c\t\td\n\ne", "line one\r\nline two\rthree\x0bfour\x0cfive",
    "\u00a0non-breaking\u2003em\u3000ideographic\u200bzero-width\u2028line-sep", "", " ", "\n\n",
    # letter case and accents
    "ΟΔΟΣ ΣΑΣ Σ ΣΣ όδος", "Café naïve Ångström résumé façade", "İstanbul ß ẞ Ǆ ǅ ﬁ ﬀ Ⅻ ①",
    "e\u0301 a\u0308 \u0301alone \u0301 x\u0301\u0302\u0303", "Ａ\u0301 ＡＢＣ ｱｲｳ ㍿ ﾟ",
    # scripts and symbols
    "中文字符测试 日本語のテキスト 한국어 텍스트 𠀀𪜀", "Привет, мир! Ελληνικά עברית العربية हिन्दी ไทย",
    "👍🏽 👨‍👩‍👧 🇫🇷🇩🇪 ❤️ ✔ ☃ 🤖", "∑∫√∞ ≤≥≠ → ← ⇒ ∀∃ ∈ ⊂ ∧∨",
    # control characters, NUL and friends
    "bell\x07escape\x1b[31mred\x1b[0m", "a\x00b\x00\x00c", "\x7f\x80\x9f del and C1",
    "\ufeffbom \ufffd replacement \ue000 private \U000f0000 \u0378 unassigned \u2066isolate\u2069",
    # added tokens inside the text
    "[CLS] hello [SEP] [MASK] [PAD] [UNK]", "<s>strike</s> <mask> x<mask>y  <mask>\t<pad><unk>",
    "[cls] <S> < s > [ CLS ]",
    # long words
    "a" * 99 + " " + "b" * 100 + " " + "c" * 101, "x" * 300,
    "supercalifragilisticexpialidocious_" * 6,
    # over the cap
    " ".join(["word"] * 200), CODE[:6000],
]


def tokenizer_dir(name):
    if TOKENIZERS[name] is not None:
        return TOKENIZERS[name]
    return MINILM_REPO / "snapshots" / (MINILM_REPO / "refs" / "main").read_text().strip()


def records(tokenizer, texts):
    out = []
    for text in texts:
        ids = tokenizer(text)["input_ids"]
        record = {"text": text, "ids": ids}
        if len(ids) > CAP:
            record["truncated"] = tokenizer(text, truncation=True, max_length=CAP)["input_ids"]
        out.append(record)
    return out


def main():
    from transformers import AutoTokenizer
    from transformers.utils import logging
    logging.set_verbosity_error()

    parser = argparse.ArgumentParser()
    parser.add_argument("--texts", type=pathlib.Path)
    args = parser.parse_args()
    tokenizers = {name: AutoTokenizer.from_pretrained(str(tokenizer_dir(name)), use_fast=True)
                  for name in TOKENIZERS}
    if args.texts:
        texts = json.loads(args.texts.read_text(encoding="utf-8"))
        json.dump({name: records(t, texts) for name, t in tokenizers.items()}, sys.stdout)
        return
    fixture = {"cap": CAP}
    fixture.update({name: records(t, TEXTS) for name, t in tokenizers.items()})
    OUT.write_text(json.dumps(fixture, ensure_ascii=True, separators=(",", ":")) + "\n",
                   encoding="utf-8")
    print("wrote", OUT.relative_to(ROOT), f"({OUT.stat().st_size} bytes)", file=sys.stderr)


if __name__ == "__main__":
    main()
