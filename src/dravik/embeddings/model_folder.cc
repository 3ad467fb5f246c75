#include "dravik/embeddings/model_folder.h"

#include <unistd.h>

#include <fstream>
#include <memory>

#include "dravik/base/error.h"
#include "dravik/base/file_replace.h"
#include "dravik/embeddings/hub_cache.h"
#include "dravik/embeddings/hub_download.h"
#include "dravik/embeddings/sentence_pipeline.h"

namespace dravik::embeddings {
namespace {

namespace fs = std::filesystem;

// One model repository in the cache, filled file by file.
class CachedRepo {
 public:
  CachedRepo(const std::string& model_name, const std::string& revision)
      : model_name_(model_name),
        revision_(revision),
        hub_(hub_cache_dir()),
        repo_dir_(hub_ / repo_folder_name(model_name)),
        offline_(hub_offline()) {
    if (auto snapshot = find_snapshot(repo_dir_, revision)) commit_ = snapshot->filename();
  }

  // True when the snapshot has `file` (downloading it when needed and
  // allowed); false when the repository lacks it. A required file that
  // cannot be had is an error.
  bool ensure(const std::string& file, bool required) {
    if (!commit_.empty()) {
      std::error_code ec;
      if (fs::exists(snapshot() / file, ec)) return true;
      if (fs::exists(repo_dir_ / ".no_exist" / commit_ / file, ec)) return absent(file, required);
    }
    if (offline_) {
      if (!required) return false;
      throw RuntimeError("the embedding model " + model_name_ + " (revision " + revision_ +
                         ") lacks " + file + " in the Hugging Face cache at " + hub_.string() +
                         ", and HF_HUB_OFFLINE forbids downloading it");
    }
    if (!downloader_) downloader_ = std::make_unique<HubDownloader>();
    // Until the first answer names the commit, a file lands in a staging
    // folder of this process and moves into the snapshot afterwards.
    const bool staged = commit_.empty();
    const fs::path staging = repo_dir_ / (".staging-" + std::to_string(::getpid()));
    fs::path target = staged ? staging / file : snapshot() / file;
    std::optional<HubDownloader::Fetched> fetched;
    try {
      fetched = downloader_->fetch(model_name_, staged ? revision_ : commit_, file, target);
    } catch (...) {
      std::error_code ec;
      if (staged) fs::remove_all(staging, ec);
      throw;
    }
    if (staged) settle_commit(fetched ? fetched->commit : "");
    if (!fetched) {
      mark_absent(file);
      return absent(file, required);
    }
    if (staged) {
      fs::create_directories((snapshot() / file).parent_path());
      fs::rename(target, snapshot() / file);
      std::error_code ec;
      fs::remove_all(staging, ec);
    }
    return true;
  }

  fs::path snapshot() const { return repo_dir_ / "snapshots" / commit_; }

  // Records refs/<revision> once a download has named the commit.
  void write_ref() {
    if (!downloaded_ || revision_ == commit_) return;
    const fs::path ref = repo_dir_ / "refs" / revision_;
    fs::create_directories(ref.parent_path());
    replace_file(ref, commit_);
  }

 private:
  bool absent(const std::string& file, bool required) {
    if (!required) return false;
    throw RuntimeError("the embedding model " + model_name_ + " has no " + file + " at revision " +
                       revision_);
  }

  // A server that does not name its commit serves the revision as it is.
  void settle_commit(const std::string& served) {
    downloaded_ = true;
    commit_ = served.empty() ? revision_ : served;
    check_revision(commit_);
  }

  void mark_absent(const std::string& file) {
    fs::path marker = repo_dir_ / ".no_exist" / commit_ / file;
    fs::create_directories(marker.parent_path());
    std::ofstream touch(marker);
  }

  std::string model_name_;
  std::string revision_;
  fs::path hub_;
  fs::path repo_dir_;
  bool offline_;
  std::string commit_;  // empty until the cache or the hub names it
  bool downloaded_ = false;
  std::unique_ptr<HubDownloader> downloader_;
};

std::string join(const std::string& dir, const std::string& file) {
  return dir.empty() ? file : dir + "/" + file;
}

}  // namespace

fs::path prepare_model_folder(const std::string& model_name,
                              const std::optional<std::string>& revision, bool trust_remote_code) {
  const std::string rev = revision.value_or("main");
  check_revision(rev);
  CachedRepo repo(model_name, rev);
  std::optional<std::string> modules;
  if (repo.ensure("modules.json", false))
    modules = read_text_file(repo.snapshot() / "modules.json");
  SentencePipeline pipeline =
      parse_modules(modules, "modules.json of " + model_name, trust_remote_code);
  const std::string& t = pipeline.transformer_dir;
  repo.ensure(join(t, "config.json"), true);
  repo.ensure(join(t, "tokenizer.json"), true);
  // Where tokenizer.json names no padding token, these do.
  repo.ensure(join(t, "tokenizer_config.json"), false);
  repo.ensure(join(t, "special_tokens_map.json"), false);
  repo.ensure(join(t, "sentence_bert_config.json"), false);
  if (pipeline.pooling_dir) repo.ensure(join(*pipeline.pooling_dir, "config.json"), true);
  if (!repo.ensure(join(t, "model.safetensors"), false)) {
    repo.ensure(join(t, "pytorch_model.bin"), true);
  }
  repo.write_ref();
  return repo.snapshot();
}

}  // namespace dravik::embeddings
