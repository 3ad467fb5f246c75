"""Writes tests/tokenizer/reference_ids.json: the reference fast tokenizer's ids.

For the test model's tokenizer (all-MiniLM-L6-v2, from the Hugging Face cache
that setup.sh arranges) and the tiny XLM-R fixture, each text of TEXTS gets its
untruncated ids and, when it is longer than CAP tokens, its ids truncated to CAP
(special tokens included), as the sentence-embedding pipeline truncates.

"variants" holds tokenizers that use the components and options those two do
not: each is the MiniLM tokenizer.json with some parts replaced ("base" and
"replace"), or a small document of its own ("document", a Unigram vocabulary
whose scores are exact binary fractions, so that many segmentations tie), with
the ids of the shorter texts.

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
    # segmentations that tie
    "0xffffffffffffffff ======== ________ ........ ---------- aaaaaaaa abab 1111 11111",
    # over the cap
    " ".join(["word"] * 200), CODE[:6000],
]


SHORT_TEXTS = [t for t in TEXTS if len(t) < 1000]


def unigram_document(**parts):
    """A small Unigram tokenizer: ASCII letters, digits and punctuation, the
    word marker, pieces whose scores add up equally, and a few byte pieces."""
    vocab = [["<s>", 0.0], ["<pad>", 0.0], ["</s>", 0.0], ["<unk>", 0.0]]
    vocab += [["\u2581", -2.0], ["1", -2.0], ["11", -4.0], ["111", -6.0], ["a", -3.0],
              ["b", -3.0], ["ab", -6.0], ["ba", -6.0], ["\u2581a", -5.0], ["f", -3.5],
              ["ff", -7.0], ["ffff", -14.0], ["=", -3.0], ["==", -6.0], ["_", -2.5],
              ["__", -5.0], ["\u2581the", -4.25], ["th", -5.5], ["e", -2.75], ["<", -8.0]]
    known = {piece for piece, _ in vocab}
    vocab += [[c, -9.0] for c in map(chr, range(0x21, 0x7F)) if c not in known]
    vocab += [["<0xC3>", -12.0], ["<0xA9>", -12.0], ["<0xE2>", -12.0], ["<mask>", 0.0]]
    document = {
        "version": "1.0", "truncation": None,
        "padding": {"strategy": "BatchLongest", "direction": "Right", "pad_to_multiple_of": None,
                    "pad_id": 1, "pad_type_id": 0, "pad_token": "<pad>"},
        "added_tokens": [
            {"id": i, "content": c, "single_word": False, "lstrip": False, "rstrip": False,
             "normalized": False, "special": True}
            for i, c in enumerate(["<s>", "<pad>", "</s>", "<unk>"])
        ] + [
            {"id": len(vocab) - 1, "content": "<mask>", "single_word": False, "lstrip": True,
             "rstrip": False, "normalized": True, "special": True},
            {"id": len(vocab), "content": "TODO", "single_word": True, "lstrip": False,
             "rstrip": True, "normalized": False, "special": False},
        ],
        "normalizer": None, "pre_tokenizer": None, "post_processor": None, "decoder": None,
        "model": {"type": "Unigram", "unk_id": 3, "vocab": vocab, "byte_fallback": True},
    }
    document.update(parts)
    return document


def metaspace(**options):
    return {"type": "Metaspace", "replacement": "\u2581", **options}


VARIANTS = {
    "unigram-unsplit": {"document": unigram_document(
        normalizer={"type": "Sequence", "normalizers": [
            {"type": "NFKC"}, {"type": "Replace", "pattern": {"String": "``"}, "content": '"'},
            {"type": "Strip", "strip_left": True, "strip_right": True}]},
        pre_tokenizer={"type": "Sequence", "pretokenizers": [
            {"type": "WhitespaceSplit"}, metaspace(prepend_scheme="always", split=False)]},
        post_processor={"type": "RobertaProcessing", "sep": ["</s>", 2], "cls": ["<s>", 0],
                        "trim_offsets": True, "add_prefix_space": True})},
    "unigram-legacy": {"document": unigram_document(
        normalizer={"type": "Sequence", "normalizers": [
            {"type": "NFD"}, {"type": "Replace", "pattern": {"Regex": " {2,}"}, "content": " "}]},
        pre_tokenizer=metaspace(add_prefix_space=True),
        post_processor={"type": "TemplateProcessing",
                        "single": [{"Sequence": {"id": "A", "type_id": 0}},
                                   {"SpecialToken": {"id": "</s>", "type_id": 0}}],
                        "pair": [{"Sequence": {"id": "A", "type_id": 0}},
                                 {"Sequence": {"id": "B", "type_id": 1}}],
                        "special_tokens": {"</s>": {"id": "</s>", "ids": [2], "tokens": ["</s>"]}}})},
    "unigram-never": {"document": unigram_document(
        normalizer={"type": "NFC"}, pre_tokenizer=metaspace(prepend_scheme="never", split=True))},
    "wordpiece-cased": {"base": "minilm", "replace": {
        "normalizer": {"type": "BertNormalizer", "clean_text": True, "handle_chinese_chars": False,
                       "strip_accents": True, "lowercase": False},
        "pre_tokenizer": {"type": "Sequence", "pretokenizers": [
            {"type": "WhitespaceSplit"}, {"type": "BertPreTokenizer"}]},
        "post_processor": {"type": "BertProcessing", "sep": ["[SEP]", 102], "cls": ["[CLS]", 101]},
        "model": {"max_input_chars_per_word": 12}}},
    "wordpiece-keep-accents": {"base": "minilm", "replace": {
        "normalizer": {"type": "BertNormalizer", "clean_text": False, "handle_chinese_chars": True,
                       "strip_accents": False, "lowercase": True},
        "post_processor": None}},
}


def variant_document(variant):
    if "document" in variant:
        return variant["document"]
    document = json.loads((tokenizer_dir(variant["base"]) / "tokenizer.json").read_text())
    for key, value in variant["replace"].items():
        if key == "model":
            document["model"].update(value)
        else:
            document[key] = value
    return document


def variant_records(variant):
    from tokenizers import Tokenizer
    tokenizer = Tokenizer.from_str(json.dumps(variant_document(variant)))
    tokenizer.no_truncation()
    tokenizer.no_padding()
    truncating = Tokenizer.from_str(tokenizer.to_str())
    truncating.enable_truncation(max_length=CAP)
    out = []
    for text in SHORT_TEXTS:
        record = {"text": text, "ids": tokenizer.encode(text).ids}
        if len(record["ids"]) > CAP:
            record["truncated"] = truncating.encode(text).ids
        out.append(record)
    return out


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
    fixture["variants"] = {name: dict(variant, records=variant_records(variant))
                           for name, variant in VARIANTS.items()}
    OUT.write_text(json.dumps(fixture, ensure_ascii=True, separators=(",", ":")) + "\n",
                   encoding="utf-8")
    print("wrote", OUT.relative_to(ROOT), f"({OUT.stat().st_size} bytes)", file=sys.stderr)


if __name__ == "__main__":
    main()
