"""Writes a tiny randomly initialised XLM-RoBERTa sentence model into
tests/fixtures/tiny-xlmr/ around the tokenizer that make_tiny_xlmr.py made
there: config.json, pytorch_model.bin (float32, torch's zip format),
model.safetensors (float16), the sentence-transformers pipeline (modules.json,
sentence_bert_config.json, 1_Pooling/config.json: CLS pooling and Normalize,
as the default model uses) and reference.json with the reference stack's token
ids, token counts and vectors of reference_texts.TEXTS.

The weights are rounded to float16 before saving, so both files hold the same
values and the same reference vectors serve both.

    $DRAVIK_DEPS_DIR/reference-venv/bin/python tools/reference/make_tiny_xlmr_model.py
"""
import json
import pathlib
import shutil
import tempfile

import torch
from safetensors.torch import save_file
from sentence_transformers import SentenceTransformer
from transformers import XLMRobertaConfig, XLMRobertaModel

from reference_texts import TEXTS, reference_entries

ROOT = pathlib.Path(__file__).resolve().parents[2]
OUT = ROOT / "tests/fixtures/tiny-xlmr"
MAX_POSITIONS = 66  # padding id 1, so 64 tokens fit


def build_model():
    tokenizer_json = json.loads((OUT / "tokenizer.json").read_text(encoding="utf-8"))
    vocab_size = len(tokenizer_json["model"]["vocab"])
    config = XLMRobertaConfig(vocab_size=vocab_size, hidden_size=16, num_hidden_layers=2,
                              num_attention_heads=4, intermediate_size=32,
                              max_position_embeddings=MAX_POSITIONS, type_vocab_size=1,
                              pad_token_id=1, bos_token_id=0, eos_token_id=2,
                              layer_norm_eps=1e-5)
    torch.manual_seed(20240611)
    model = XLMRobertaModel(config, add_pooling_layer=False)
    with torch.no_grad():
        for name, parameter in model.named_parameters():
            noise = torch.randn_like(parameter) * 0.3
            parameter.copy_((1.0 + noise) if "LayerNorm.weight" in name else noise)
            parameter.copy_(parameter.half().float())
    return model.eval()


def write_pipeline(folder):
    (folder / "modules.json").write_text(json.dumps([
        {"idx": 0, "name": "0", "path": "", "type": "sentence_transformers.models.Transformer"},
        {"idx": 1, "name": "1", "path": "1_Pooling", "type": "sentence_transformers.models.Pooling"},
        {"idx": 2, "name": "2", "path": "2_Normalize",
         "type": "sentence_transformers.models.Normalize"},
    ], indent=2) + "\n")
    (folder / "sentence_bert_config.json").write_text(
        json.dumps({"max_seq_length": 8192, "do_lower_case": False}, indent=2) + "\n")
    (folder / "1_Pooling").mkdir(exist_ok=True)
    (folder / "1_Pooling/config.json").write_text(json.dumps({
        "word_embedding_dimension": 16, "pooling_mode_cls_token": True,
        "pooling_mode_mean_tokens": False, "pooling_mode_max_tokens": False,
        "pooling_mode_mean_sqrt_len_tokens": False}, indent=2) + "\n")


def main():
    model = build_model()
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        model.save_pretrained(str(tmp), safe_serialization=False)
        shutil.copy(tmp / "config.json", OUT / "config.json")
        shutil.copy(tmp / "pytorch_model.bin", OUT / "pytorch_model.bin")
    half = {name: tensor.half().contiguous() for name, tensor in model.state_dict().items()}
    save_file(half, str(OUT / "model.safetensors"), metadata={"format": "pt"})
    write_pipeline(OUT)

    # The reference reads the float32 checkpoint, as the default model ships one.
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        for item in OUT.iterdir():
            if item.name not in ("model.safetensors", "reference.json"):
                (shutil.copytree if item.is_dir() else shutil.copy)(item, tmp / item.name)
        st = SentenceTransformer(str(tmp), device="cpu")
        cap = MAX_POSITIONS - 2
        result = {"model": "tiny-xlmr", "max_seq_length": cap,
                  "texts": reference_entries(st, TEXTS, cap)}
    (OUT / "reference.json").write_text(json.dumps(result, ensure_ascii=False, indent=1) + "\n",
                                        encoding="utf-8")
    print("wrote", *sorted(p.name for p in OUT.iterdir()))


if __name__ == "__main__":
    main()
