/*
 * Exercises model downloads against a fake hub repository served through HF_ENDPOINT, with
 * HF_HUB_CACHE pointing the hub cache at a scratch folder. Each fixture test calls serve before
 * prepare_model_folder. It then checks the cache layout under models--org--tiny:
 * snapshots/<commit>, refs/main and the .no_exist markers. The fake hub's request log shows that
 * repeat calls are answered from the cache. The last two tests check which endpoints HubDownloader
 * accepts, and how hub_cache_dir, repo_folder_name and find_snapshot locate the cache.
 */
#include "dravik/embeddings/model_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "dravik/base/error.h"
#include "dravik/embeddings/hub_cache.h"
#include "dravik/embeddings/hub_download.h"
#include "fake_hub.h"
#include "reference.h"
#include "scoped_env.h"
#include "scratch.h"

namespace dravik::embeddings {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using testkit::read_file;
using testkit::ScopedEnv;
using testkit::ScratchDir;

// The commit the fake hub reports for the repository; the snapshot folder is named after it, and
// passing it as the revision must resolve to that same folder.
const std::string COMMIT = "0123456789abcdef0123456789abcdef01234567";

// The tiny XLM-R model as a hub repository, with files the runtime never reads.
std::map<std::string, std::string> tiny_repository() {
  std::map<std::string, std::string> files;
  for (const char* name :
       {"config.json", "tokenizer.json", "modules.json", "sentence_bert_config.json",
        "1_Pooling/config.json", "model.safetensors", "pytorch_model.bin",
        "sentencepiece.bpe.model", "tokenizer_config.json", "special_tokens_map.json"}) {
    // Contents come from the checked-in tiny XLM-R fixture, so the first test can compare
    // downloaded bytes against these strings.
    files[name] = read_file(testing::tiny_xlmr_dir() / name);
  }
  files["README.md"] = "# tiny\n";
  return files;
}

std::vector<std::string> files_below(const fs::path& dir) {
  std::vector<std::string> names;
  // Directories are skipped and names are relative to dir, so "1_Pooling/config.json" is a single
  // entry; the first test counts cache files this way.
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), dir).string());
  }
  return names;
}

class ModelFolderTest : public ::testing::Test {
 protected:
  // The previous endpoint variable is dropped before the previous hub, and the new one is set only
  // once the new hub exists, so HF_ENDPOINT names the hub now being served.
  void serve(std::map<std::string, std::string> files) {
    endpoint_.reset();
    hub_.reset();
    hub_ = std::make_unique<testing::FakeHub>("org/tiny", COMMIT, std::move(files));
    endpoint_ = std::make_unique<ScopedEnv>("HF_ENDPOINT", hub_->endpoint());
  }
  fs::path repo_dir() const { return cache_.path() / "models--org--tiny"; }

  // cache_ must be declared before hub_cache_ because members initialize in declaration order and
  // hub_cache_ reads its path; online_ unsets HF_HUB_OFFLINE so each fixture test starts online.
  ScratchDir cache_;
  ScopedEnv hub_cache_{"HF_HUB_CACHE", cache_.path().string()};
  ScopedEnv online_{"HF_HUB_OFFLINE", nullptr};
  std::unique_ptr<testing::FakeHub> hub_;
  std::unique_ptr<ScopedEnv> endpoint_;
};

TEST_F(ModelFolderTest, DownloadsOnlyTheFilesTheRuntimeReadsThenUsesTheCache) {
  auto files = tiny_repository();
  serve(files);
  // With no revision the folder is resolved through main, which the cache then records in
  // refs/main.
  fs::path folder = prepare_model_folder("org/tiny", std::nullopt, false);
  EXPECT_EQ(folder, repo_dir() / "snapshots" / COMMIT);
  // Only eight of the eleven served files are fetched: pytorch_model.bin, sentencepiece.bpe.model
  // and README.md stay on the hub while a safetensors file is present.
  EXPECT_THAT(
      files_below(folder),
      UnorderedElementsAre("modules.json", "config.json", "tokenizer.json", "tokenizer_config.json",
                           "special_tokens_map.json", "sentence_bert_config.json",
                           "1_Pooling/config.json", "model.safetensors"));
  for (const auto& name : files_below(folder)) EXPECT_EQ(read_file(folder / name), files[name]);
  EXPECT_EQ(read_file(repo_dir() / "refs" / "main"), COMMIT);
  // Nothing else is left in the cache: no staging folder, no partial file.
  EXPECT_EQ(files_below(repo_dir()).size(), files_below(folder).size() + 1);

  // Taking the request count before the repeat calls shows that both the main lookup and the
  // explicit commit are answered from the cache alone.
  size_t asked = hub_->requests().size();
  EXPECT_EQ(prepare_model_folder("org/tiny", std::nullopt, false), folder);
  EXPECT_EQ(prepare_model_folder("org/tiny", COMMIT, false), folder);
  EXPECT_EQ(hub_->requests().size(), asked);
}

TEST_F(ModelFolderTest, TakesTheTorchCheckpointWhenThereIsNoSafetensorsFile) {
  auto files = tiny_repository();
  // Dropping sentence_bert_config.json as well shows the download goes ahead without it.
  files.erase("model.safetensors");
  files.erase("sentence_bert_config.json");
  serve(files);
  fs::path folder = prepare_model_folder("org/tiny", COMMIT, false);
  EXPECT_TRUE(fs::exists(folder / "pytorch_model.bin"));
  EXPECT_FALSE(fs::exists(repo_dir() / "refs"));  // a commit needs no ref
  // The missing safetensors file is recorded under .no_exist/<commit>.
  EXPECT_TRUE(fs::exists(repo_dir() / ".no_exist" / COMMIT / "model.safetensors"));

  // Files known to be absent are not asked for again.
  size_t asked = hub_->requests().size();
  prepare_model_folder("org/tiny", COMMIT, false);
  EXPECT_EQ(hub_->requests().size(), asked);
}

TEST_F(ModelFolderTest, OfflineUsesOnlyTheCache) {
  serve(tiny_repository());
  {
    // The inner scope ends the offline setting before the online download below; with an empty
    // cache the call must fail naming HF_HUB_OFFLINE, without a single request to the hub.
    ScopedEnv offline("HF_HUB_OFFLINE", "1");
    try {
      prepare_model_folder("org/tiny", std::nullopt, false);
      ADD_FAILURE() << "an uncached model loaded offline";
    } catch (const RuntimeError& e) {
      EXPECT_THAT(e.what(), HasSubstr("HF_HUB_OFFLINE"));
    }
    EXPECT_TRUE(hub_->requests().empty());
  }
  fs::path folder = prepare_model_folder("org/tiny", std::nullopt, false);
  ScopedEnv offline("HF_HUB_OFFLINE", "1");
  size_t asked = hub_->requests().size();
  EXPECT_EQ(prepare_model_folder("org/tiny", std::nullopt, false), folder);
  EXPECT_EQ(hub_->requests().size(), asked);
}

TEST_F(ModelFolderTest, FailedDownloadsLeaveNoFileBehind) {
  auto files = tiny_repository();
  files.erase("tokenizer.json");
  serve(files);
  try {
    prepare_model_folder("org/tiny", std::nullopt, false);
    ADD_FAILURE() << "a model without tokenizer.json was accepted";
  } catch (const RuntimeError& e) {
    EXPECT_THAT(e.what(), HasSubstr("has no tokenizer.json"));
  }

  // Cut off while the first file is still staged, and later in the weights.
  for (const char* cut : {"modules.json", "model.safetensors"}) {
    // Each cut point gets its own cache folder and a fresh hub, so one attempt's leftovers cannot
    // mask the other's; any path naming safetensors, staging or incomplete means part of a
    // download survived.
    SCOPED_TRACE(cut);
    ScratchDir other;
    ScopedEnv cache("HF_HUB_CACHE", other.path().string());
    serve(tiny_repository());
    hub_->truncate(cut);
    EXPECT_THROW(prepare_model_folder("org/tiny", std::nullopt, false), RuntimeError);
    for (const auto& entry : fs::recursive_directory_iterator(other.path())) {
      std::string path = entry.path().string();
      EXPECT_THAT(path, ::testing::Not(HasSubstr("safetensors"))) << "left behind";
      EXPECT_THAT(path, ::testing::Not(HasSubstr("staging"))) << "left behind";
      EXPECT_THAT(path, ::testing::Not(HasSubstr("incomplete"))) << "left behind";
    }
  }

  // The fake hub serves only org/tiny, so another repository must fail with HTTP 401, and an
  // unknown revision with RevisionNotFound.
  EXPECT_THAT([] { prepare_model_folder("someone/else", std::nullopt, false); },
              ::testing::ThrowsMessage<RuntimeError>(HasSubstr("HTTP 401")));
  EXPECT_THAT([] { prepare_model_folder("org/tiny", "v9", false); },
              ::testing::ThrowsMessage<RuntimeError>(HasSubstr("RevisionNotFound")));
}

TEST_F(ModelFolderTest, RefusesNamesAndPipelinesThatWouldLeaveTheCache) {
  auto files = tiny_repository();
  // The Pooling module's path climbs out of the snapshot, so preparation fails with ValueError.
  files["modules.json"] =
      R"([{"type": "sentence_transformers.models.Transformer", "path": ""},)"
      R"( {"type": "sentence_transformers.models.Pooling", "path": "../../escape"}])";
  serve(files);
  EXPECT_THAT([] { prepare_model_folder("org/tiny", std::nullopt, false); },
              ::testing::ThrowsMessage<ValueError>(HasSubstr("leaves the model folder")));
  // Traversal, an extra path part, a double dash inside the owner and the empty name are each
  // refused, as is a revision that climbs out of refs.
  for (const char* name : {"../tiny", "org/../../x", "org/tiny/extra", "org--x/y", ""}) {
    EXPECT_THROW(prepare_model_folder(name, std::nullopt, false), ValueError) << name;
  }
  EXPECT_THROW(prepare_model_folder("org/tiny", "../main", false), ValueError);
}

TEST_F(ModelFolderTest, RefusesModelsThatNeedTheirOwnCode) {
  auto files = tiny_repository();
  files["modules.json"] = R"([{"type": "custom_module.MyEncoder", "path": ""}])";
  serve(files);
  for (bool trust : {false, true}) {
    try {
      prepare_model_folder("org/tiny", std::nullopt, trust);
      ADD_FAILURE() << "a model with its own code was accepted";
    } catch (const ValueError& e) {
      EXPECT_THAT(e.what(), HasSubstr("never runs code"));
      // The custom module is refused even when trust is passed; only in that case does the message
      // also name TRUST_REMOTE_CODE.
      EXPECT_EQ(std::string(e.what()).find("TRUST_REMOTE_CODE") != std::string::npos, trust);
    }
  }
}

TEST(HubDownloader, SpeaksPlainHttpOnlyToTheLoopbackInterface) {
  for (const char* endpoint : {"https://hub.example", "http://127.0.0.1:9", "http://localhost"}) {
    ScopedEnv env("HF_ENDPOINT", endpoint);
    EXPECT_NO_THROW(HubDownloader()) << endpoint;
  }
  for (const char* endpoint :
       {"http://hub.example", "http://127.0.0.1.evil.example", "ftp://127.0.0.1", "file:///etc"}) {
    ScopedEnv env("HF_ENDPOINT", endpoint);
    EXPECT_THROW(HubDownloader(), ValueError) << endpoint;
  }
}

TEST(HubCache, FindsItsFolderAndSnapshotsAsTheReferenceToolsDo) {
  {
    // HF_HUB_CACHE wins over HF_HOME; without it the cache is HF_HOME/hub, and without either it
    // is HOME/.cache/huggingface/hub when XDG_CACHE_HOME is unset.
    ScopedEnv cache("HF_HUB_CACHE", "/a/hub"), home("HF_HOME", "/b");
    EXPECT_EQ(hub_cache_dir(), "/a/hub");
  }
  {
    ScopedEnv cache("HF_HUB_CACHE", nullptr), home("HF_HOME", "/b");
    EXPECT_EQ(hub_cache_dir(), "/b/hub");
  }
  {
    ScopedEnv cache("HF_HUB_CACHE", nullptr), home("HF_HOME", nullptr),
        xdg("XDG_CACHE_HOME", nullptr), user("HOME", "/home/u");
    EXPECT_EQ(hub_cache_dir(), "/home/u/.cache/huggingface/hub");
  }
  // The cache folder name is "models--" followed by the repository id, with the slash turned into
  // "--".
  EXPECT_EQ(repo_folder_name("BAAI/bge-m3"), "models--BAAI--bge-m3");
  EXPECT_EQ(repo_folder_name("bert-base-uncased"), "models--bert-base-uncased");

  ScratchDir dir;
  fs::create_directories(dir / "snapshots" / COMMIT);
  // A ref name is read from refs/<name>, ignoring its trailing newline; a full commit id maps
  // straight to its snapshot folder, and an unknown ref gives nullopt.
  testkit::write_file(dir / "refs" / "main", COMMIT + "\n");
  EXPECT_EQ(find_snapshot(dir.path(), "main"), dir / ("snapshots/" + COMMIT));
  EXPECT_EQ(find_snapshot(dir.path(), COMMIT), dir / ("snapshots/" + COMMIT));
  EXPECT_EQ(find_snapshot(dir.path(), "v2"), std::nullopt);
}

}  // namespace
}  // namespace dravik::embeddings
