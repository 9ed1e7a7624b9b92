// The message texts: keys, defaults and order, the result names, the report
// of a failure and the formats a language file may replace.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/MainFrm.h"
#include "tests/vcl/gui_env.h"

using vcltest::A;
using vcltest::U8;

namespace {

// Restores the built-in texts after a test replaced some.
class MessagesTest : public ::testing::Test {
 protected:
  // Puts back every default text after each test, because the texts are process-wide globals that
  // a test may overwrite or empty, and the next test expects the built-in values.
  void TearDown() override { InitMessageTexts(); }
};

// Checks each row's position as well as its key and default, since the runs checked below are
// found at fixed offsets in this table.
TEST_F(MessagesTest, All82KeysWithTheirDefaultsInLanguageFileOrder) {
  struct Row {
    const char* key;
    const char* text;
  };
  // A list with more rows than kMessageTextCount does not compile, and the size checks at the end
  // pin the count at 82.
  const Row expected[kMessageTextCount] = {
      {"MF_stm_FileSaveErr", "ファイル保存エラー"},
      {"MF_stm_MacRecEnd", "マクロ記録を終了しました。"},
      {"MF_stm_ExecScrp", "ｽｸﾘﾌﾟﾄ実行中のため、記録を開始できません。"},
      {"MF_stm_MacRecBgn", "マクロ記録を開始しました。"},
      {"SF_stm_ScrHasExec", "スクリプトは既に実行中です。"},
      {"SF_stm_ScrFilInv", "スクリプトファイルが無効です。"},
      {"SF_stm_DvcRead", "デバイス読み込み中..."},
      {"SF_stm_DvcWrite", "デバイス書き込み中..."},
      {"SF_stm_DvcVerfy", "デバイスベリファイ中..."},
      {"SF_stm_DvcPrgm", "デバイスプログラム中..."},
      {"SF_stm_ScrEnd", "スクリプト終了"},
      {"SF_stm_NoSrc", "ソースがありません。"},
      {"SF_stm_ErrOcc", "エラーが発生しました。"},
      {"SF_stm_Break", "***ブレーク***"},
      {"FF_stm_NoReData", "検索データがありません。"},
      {"FF_stm_Retri", "検索中..."},
      {"FF_stm_NotFond", "データは見つかりませんでした。"},
      {"SF_pfm_Break", "***ブレーク***(lineNo=%d)"},
      {"SF_pfm_FindErr", "%d行目付近にエラーが見つかりました。"},
      {"MWF_pfm_Err", "エラー(sum=%04X)"},
      {"MWF_pfm_Comp", "完了(sum=%04X)"},
      {"MWF_pfm_AgAdd", "一致アドレス:%06X"},
      {"MF_shm_HelpFileNotSht", "ヘルプファイルが閉じられませんでした"},
      {"MF_shm_HelpFileNotOpn", "ヘルプファイルが開けませんでした。"},
      {"MF_shm_HelpFienNotSrt", "ヘルプを起動することが出来ませんでした。HtmlHelpを使用するには、インターネットエクスプローラの4.0以上が必要です。"},
      {"MF_shm_BuffClear", "バッファクリアを実行してよろしいですか？"},
      {"WMF_shm_Completion", "完了"},
      {"WMF_shm_Cancell", "Cancel"},
      {"WMF_shm_Deletionerror", "消去エラー"},
      {"WMF_shm_Writingerror", "書き込みエラー"},
      {"WMF_shm_Error", "エラー"},
      {"WMF_shm_PSError", "電源制御エラー"},
      {"MF_ErrMsgBody", "エラーが発生しました"},
      {"MF_ERR_NONE", "エラーはありません"},
      {"MF_FILE_OPEN_ERR", "読み込み"},
      {"MF_FILE_WRITE_ERR", "保存"},
      {"MF_HARDWARE_ERR", "ハードウェア"},
      {"MF_UNKNOWN_ERR", "その他"},
      {"MF_READ_ERR", "読み込み"},
      {"MF_WRITE_ERR", "書込み"},
      {"MF_VERIFY_ERR", "比較"},
      {"MF_PROGRAM_ERR", "プログラム"},
      {"MF_CANCELL_ERR", "キャンセル"},
      {"MF_CLEAR_ERR", "消去"},
      {"MF_BRANKCHK_ERR", "ブランクチェック"},
      {"MF_READ_DATA", "データ読み込み中..."},
      {"MF_READ_VERIFY", "データ比較中..."},
      {"MF_BRANK_CHK", "ブランクチェック中..."},
      {"MF_WRITE_DATA", "データ書き込み中..."},
      {"MF_HISPEED_DATA", "高速書き込み..."},
      {"MF_DELETE_DATA", "データ消去中..."},
      {"MWF_PWE_ON", "電源ON"},
      {"MWF_SNO_WRITE", "シリアルNo書込"},
      {"MWF_DEVICE_DEL", "デバイス消去"},
      {"MWF_BRK_CHK", "ブランクチェック"},
      {"MWF_DATA_WRITE", "データ書込"},
      {"MWF_HI_SPEED", "高速書込"},
      {"MWF_VERIFY", "ベリファイ"},
      {"MWF_PROTECT", "プロテクト"},
      {"MWF_PWE_OFF", "電源OFF"},
      {"SF_NO_ERR", "エラーはありません。"},
      {"SF_STATE_ERR", "ステートメントエラー"},
      {"SF_FILELOAD_ERR", "ファイルのロードエラー"},
      {"SF_FILESAVE_ERR", "ファイルの保存エラー"},
      {"SF_DLLLOAD_ERR", "DLLがロードされていません。"},
      {"SF_DLLSEL_ERR", "DLLの選択エラー"},
      {"SF_INTER_ERR", "インターフェースの選択エラー"},
      {"SF_DSEL_ERR", "デバイスの選択エラー"},
      {"SF_DSET_ERR", "デバイスの設定エラー"},
      {"SF_PWON_ERR", "電源ON制御エラー"},
      {"SF_PWOFF_ERR", "電源OFF制御エラー"},
      {"SF_DRED_ERR", "デバイス読み込みエラー"},
      {"SF_DWRT_ERR", "デバイス書き込みエラー"},
      {"SF_VER_ERR", "デバイスベリファイエラー"},
      {"SF_PGM_ERR", "デバイスプログラムエラー"},
      {"SF_BRED_ERR", "バイト読み込みエラー"},
      {"SF_BWRT_ERR", "バイト書き込みエラー"},
      {"SF_WRED_ERR", "ワード読み込みエラー"},
      {"SF_WWRT_ERR", "ワード書き込みエラー"},
      {"SF_PLAY_ERR", "メディア再生のエラー"},
      {"SF_UNKWON_ERR", "不明なエラー"},
      {"PF_msg_Print", "印刷できませんでした"},
  };
  // The string set catches two rows with the same key name; the pointer set catches two keys that
  // share one text object.
  std::set<std::string> keys;
  std::set<const AnsiString*> texts;
  for (int i = 0; i < kMessageTextCount; ++i) {
    SCOPED_TRACE(expected[i].key);
    EXPECT_STREQ(MessageTextTable[i].key, expected[i].key) << "position " << i;
    EXPECT_EQ(U8(*MessageTextTable[i].text), expected[i].text) << "set before any window exists";
    keys.insert(MessageTextTable[i].key);
    texts.insert(MessageTextTable[i].text);
  }
  EXPECT_EQ(keys.size(), 82u);
  EXPECT_EQ(texts.size(), 82u) << "every key has a text of its own";
}

TEST_F(MessagesTest, TheThreeTablesAreRunsOfTheSameTexts) {
  // Rows 33 to 44 are the objects of ErrorNameTable by result code, so a value set through a key
  // reaches the report. For example, code 7 is row 40, MF_VERIFY_ERR.
  for (int code = 0; code < 12; ++code) EXPECT_EQ(MessageTextTable[33 + code].text, &ErrorNameTable[code]);
  for (int mode = 0; mode < 3; ++mode) {
    // Read modes 0 to 2 are rows 45 to 47, and write modes 0 to 2 are rows 48 to 50.
    EXPECT_EQ(MessageTextTable[45 + mode].text, &ReadStatusTexts[mode]);
    EXPECT_EQ(MessageTextTable[48 + mode].text, &WriteStatusTexts[mode]);
  }
  EXPECT_EQ(MessageTextTable[32].text, &MF_ErrMsgBody);
  EXPECT_EQ(U8(ReadStatusTexts[2]), "ブランクチェック中...");
  EXPECT_EQ(U8(WriteStatusTexts[1]), "高速書き込み...");
}

// Codes 0 and 9 report their name alone. Other codes in range give the body followed by the name
// in parentheses. Codes 12 and -1 fall outside 0..11 and take code 4's name, row 37.
TEST_F(MessagesTest, TheReportOfAFailure) {
  struct Case {
    int code;
    const char* report;
  };
  const Case cases[] = {
      {0, "エラーはありません"},
      {1, "エラーが発生しました(読み込み)"},
      {5, "エラーが発生しました(読み込み)"},
      {3, "エラーが発生しました(ハードウェア)"},
      {7, "エラーが発生しました(比較)"},
      {9, "キャンセル"},
      {11, "エラーが発生しました(ブランクチェック)"},
      {12, "エラーが発生しました(その他)"},
      {-1, "エラーが発生しました(その他)"},
  };
  for (const Case& c : cases) EXPECT_EQ(U8(ResultReportText(c.code)), c.report) << c.code;
  // Codes 1 and 5 are separate rows, 34 and 38, whose defaults happen to be equal.
  EXPECT_EQ(ResultReportText(1), ResultReportText(5)) << "codes 1 and 5 read alike";
}

TEST_F(MessagesTest, TextsThatLookAlikeButDiffer) {
  // The cancel text of row 27 and the code-9 name come from different keys, so replacing one
  // leaves the other as it is.
  EXPECT_EQ(WMF_shm_Cancell, "Cancel");
  EXPECT_EQ(U8(ErrorNameTable[9]), "キャンセル");
  // The body has no full stop of its own, so a report puts the parenthesis straight after it.
  EXPECT_EQ(SF_stm_ErrOcc, MF_ErrMsgBody + A("。"));
  EXPECT_NE(MF_ErrMsgBody.substr(MF_ErrMsgBody.size() - 2), A("。"));
}

TEST_F(MessagesTest, ReplacedTextsAreReadAtTheNextReport) {
  // Both replacements show at the very next call, so ResultReportText builds its string from the
  // current texts each time.
  MF_ErrMsgBody = "Error";
  ErrorNameTable[7] = "verify";
  EXPECT_EQ(ResultReportText(7), "Error(verify)");
  *MessageTextTable[33].text = "";  // an empty value empties the text
  // Row 33 is the code-0 name, so emptying it leaves code 0 with an empty report.
  EXPECT_EQ(ResultReportText(0), "");
  // Rows 32 and 81 are checked to show that freeing empties the texts; InitMessageTexts then
  // brings back the defaults, as TearDown relies on.
  FreeMessageTexts();
  EXPECT_EQ(MF_ErrMsgBody, "");
  EXPECT_EQ(PF_msg_Print, "");
  InitMessageTexts();
  EXPECT_EQ(U8(MF_ErrMsgBody), "エラーが発生しました");
  EXPECT_EQ(U8(PF_msg_Print), "印刷できませんでした");
}

// The integer is put in only when the format holds exactly one plain int conversion, with flags
// and width allowed and %% allowed beside it. Any other format comes back unchanged: a string or
// pointer conversion, two conversions, a star width, a length modifier, %n, a huge width or a lone
// trailing percent.
TEST_F(MessagesTest, FormatTextsTakeOneIntegerAndNothingElse) {
  struct Case {
    const char* format;
    int value;
    const char* shown;
  };
  // With zero-padded width, 0x1F under %04X becomes 001F.
  const Case cases[] = {
      {"エラー(sum=%04X)", 0xBEEF, "エラー(sum=BEEF)"},
      {"完了(sum=%04X)", 0x1F, "完了(sum=001F)"},
      {"一致アドレス:%06X", 0x1234, "一致アドレス:001234"},
      {"sum %d, 100%%", 42, "sum 42, 100%"},
      {"%-6d|", 5, "5     |"},
      {"no number here", 3, "no number here"},
      {"%s", 3, "%s"},
      {"%d and %d", 3, "%d and %d"},
      {"%*d", 3, "%*d"},
      {"%ld", 3, "%ld"},
      {"%n", 3, "%n"},
      {"%99999999d", 3, "%99999999d"},
      {"trailing %", 3, "trailing %"},
      {"", 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(U8(FormatMessageInt(A(c.format), c.value)), c.shown);
  }
  // The defaults of rows 19 and 21 go through the same path: 0x10 under %06X gives 000010.
  EXPECT_EQ(U8(FormatMessageInt(MWF_pfm_Err, 0xFF00)), "エラー(sum=FF00)");
  EXPECT_EQ(U8(FormatMessageInt(MWF_pfm_AgAdd, 0x10)), "一致アドレス:000010");
}

}  // namespace
