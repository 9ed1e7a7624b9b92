// The message texts of the main window's unit, with their built-in
// defaults. They are set before any window exists (static initialisation of
// this unit) and released at program end.
#include <cstdio>
#include <cstring>

#include "app/MainFrm.h"

// Each text is held in the Windows ANSI code page; InitMessageTexts fills it from its UTF-8
// default in MessageTextTable, and a language file may replace it later, key by key.
AnsiString MF_stm_FileSaveErr, MF_stm_MacRecEnd, MF_stm_ExecScrp, MF_stm_MacRecBgn, SF_stm_ScrHasExec, SF_stm_ScrFilInv, SF_stm_DvcRead, SF_stm_DvcWrite, SF_stm_DvcVerfy, SF_stm_DvcPrgm, SF_stm_ScrEnd, SF_stm_NoSrc, SF_stm_ErrOcc, SF_stm_Break, FF_stm_NoReData, FF_stm_Retri, FF_stm_NotFond, SF_pfm_Break, SF_pfm_FindErr, MWF_pfm_Err, MWF_pfm_Comp, MWF_pfm_AgAdd, MF_shm_HelpFileNotSht, MF_shm_HelpFileNotOpn, MF_shm_HelpFienNotSrt, MF_shm_BuffClear, WMF_shm_Completion, WMF_shm_Cancell, WMF_shm_Deletionerror, WMF_shm_Writingerror, WMF_shm_Error, WMF_shm_PSError, MWF_PWE_ON, MWF_SNO_WRITE, MWF_DEVICE_DEL, MWF_BRK_CHK, MWF_DATA_WRITE, MWF_HI_SPEED, MWF_VERIFY, MWF_PROTECT, MWF_PWE_OFF, SF_NO_ERR, SF_STATE_ERR, SF_FILELOAD_ERR, SF_FILESAVE_ERR, SF_DLLLOAD_ERR, SF_DLLSEL_ERR, SF_INTER_ERR, SF_DSEL_ERR, SF_DSET_ERR, SF_PWON_ERR, SF_PWOFF_ERR, SF_DRED_ERR, SF_DWRT_ERR, SF_VER_ERR, SF_PGM_ERR, SF_BRED_ERR, SF_BWRT_ERR, SF_WRED_ERR, SF_WWRT_ERR, SF_PLAY_ERR, SF_UNKWON_ERR, PF_msg_Print;
// The lead of every report from ResultReportText except the ones for code 0 and code 9, which
// stand alone.
AnsiString MF_ErrMsgBody;
// Indexed by a result code from 0 to 11; ResultReportText turns any code outside that range into
// 4.
AnsiString ErrorNameTable[12];
AnsiString ReadStatusTexts[3];
AnsiString WriteStatusTexts[3];

// Each entry ties a key of the language file's "Messages" section to the variable it sets and to
// its UTF-8 default. WriteLanguageFile writes every entry, and LoadLanguageFile sets only the keys
// the file holds. DefaultOf looks a default up by the variable's address, so a variable listed in
// kStorageOrder but not here starts with an empty text.
const MessageTextEntry MessageTextTable[kMessageTextCount] = {
    {"MF_stm_FileSaveErr", &MF_stm_FileSaveErr, "ファイル保存エラー"},
    {"MF_stm_MacRecEnd", &MF_stm_MacRecEnd, "マクロ記録を終了しました。"},
    {"MF_stm_ExecScrp", &MF_stm_ExecScrp, "ｽｸﾘﾌﾟﾄ実行中のため、記録を開始できません。"},
    {"MF_stm_MacRecBgn", &MF_stm_MacRecBgn, "マクロ記録を開始しました。"},
    {"SF_stm_ScrHasExec", &SF_stm_ScrHasExec, "スクリプトは既に実行中です。"},
    {"SF_stm_ScrFilInv", &SF_stm_ScrFilInv, "スクリプトファイルが無効です。"},
    {"SF_stm_DvcRead", &SF_stm_DvcRead, "デバイス読み込み中..."},
    {"SF_stm_DvcWrite", &SF_stm_DvcWrite, "デバイス書き込み中..."},
    {"SF_stm_DvcVerfy", &SF_stm_DvcVerfy, "デバイスベリファイ中..."},
    {"SF_stm_DvcPrgm", &SF_stm_DvcPrgm, "デバイスプログラム中..."},
    {"SF_stm_ScrEnd", &SF_stm_ScrEnd, "スクリプト終了"},
    {"SF_stm_NoSrc", &SF_stm_NoSrc, "ソースがありません。"},
    {"SF_stm_ErrOcc", &SF_stm_ErrOcc, "エラーが発生しました。"},
    {"SF_stm_Break", &SF_stm_Break, "***ブレーク***"},
    {"FF_stm_NoReData", &FF_stm_NoReData, "検索データがありません。"},
    {"FF_stm_Retri", &FF_stm_Retri, "検索中..."},
    {"FF_stm_NotFond", &FF_stm_NotFond, "データは見つかりませんでした。"},
    {"SF_pfm_Break", &SF_pfm_Break, "***ブレーク***(lineNo=%d)"},
    {"SF_pfm_FindErr", &SF_pfm_FindErr, "%d行目付近にエラーが見つかりました。"},
    {"MWF_pfm_Err", &MWF_pfm_Err, "エラー(sum=%04X)"},
    {"MWF_pfm_Comp", &MWF_pfm_Comp, "完了(sum=%04X)"},
    {"MWF_pfm_AgAdd", &MWF_pfm_AgAdd, "一致アドレス:%06X"},
    {"MF_shm_HelpFileNotSht", &MF_shm_HelpFileNotSht, "ヘルプファイルが閉じられませんでした"},
    {"MF_shm_HelpFileNotOpn", &MF_shm_HelpFileNotOpn, "ヘルプファイルが開けませんでした。"},
    {"MF_shm_HelpFienNotSrt", &MF_shm_HelpFienNotSrt, "ヘルプを起動することが出来ませんでした。HtmlHelpを使用するには、インターネットエクスプローラの4.0以上が必要です。"},
    {"MF_shm_BuffClear", &MF_shm_BuffClear, "バッファクリアを実行してよろしいですか？"},
    {"WMF_shm_Completion", &WMF_shm_Completion, "完了"},
    {"WMF_shm_Cancell", &WMF_shm_Cancell, "Cancel"},
    {"WMF_shm_Deletionerror", &WMF_shm_Deletionerror, "消去エラー"},
    {"WMF_shm_Writingerror", &WMF_shm_Writingerror, "書き込みエラー"},
    {"WMF_shm_Error", &WMF_shm_Error, "エラー"},
    {"WMF_shm_PSError", &WMF_shm_PSError, "電源制御エラー"},
    {"MF_ErrMsgBody", &MF_ErrMsgBody, "エラーが発生しました"},
    {"MF_ERR_NONE", &ErrorNameTable[0], "エラーはありません"},
    {"MF_FILE_OPEN_ERR", &ErrorNameTable[1], "読み込み"},
    {"MF_FILE_WRITE_ERR", &ErrorNameTable[2], "保存"},
    {"MF_HARDWARE_ERR", &ErrorNameTable[3], "ハードウェア"},
    {"MF_UNKNOWN_ERR", &ErrorNameTable[4], "その他"},
    {"MF_READ_ERR", &ErrorNameTable[5], "読み込み"},
    {"MF_WRITE_ERR", &ErrorNameTable[6], "書込み"},
    {"MF_VERIFY_ERR", &ErrorNameTable[7], "比較"},
    {"MF_PROGRAM_ERR", &ErrorNameTable[8], "プログラム"},
    {"MF_CANCELL_ERR", &ErrorNameTable[9], "キャンセル"},
    {"MF_CLEAR_ERR", &ErrorNameTable[10], "消去"},
    {"MF_BRANKCHK_ERR", &ErrorNameTable[11], "ブランクチェック"},
    {"MF_READ_DATA", &ReadStatusTexts[0], "データ読み込み中..."},
    {"MF_READ_VERIFY", &ReadStatusTexts[1], "データ比較中..."},
    {"MF_BRANK_CHK", &ReadStatusTexts[2], "ブランクチェック中..."},
    {"MF_WRITE_DATA", &WriteStatusTexts[0], "データ書き込み中..."},
    {"MF_HISPEED_DATA", &WriteStatusTexts[1], "高速書き込み..."},
    {"MF_DELETE_DATA", &WriteStatusTexts[2], "データ消去中..."},
    {"MWF_PWE_ON", &MWF_PWE_ON, "電源ON"},
    {"MWF_SNO_WRITE", &MWF_SNO_WRITE, "シリアルNo書込"},
    {"MWF_DEVICE_DEL", &MWF_DEVICE_DEL, "デバイス消去"},
    {"MWF_BRK_CHK", &MWF_BRK_CHK, "ブランクチェック"},
    {"MWF_DATA_WRITE", &MWF_DATA_WRITE, "データ書込"},
    {"MWF_HI_SPEED", &MWF_HI_SPEED, "高速書込"},
    {"MWF_VERIFY", &MWF_VERIFY, "ベリファイ"},
    {"MWF_PROTECT", &MWF_PROTECT, "プロテクト"},
    {"MWF_PWE_OFF", &MWF_PWE_OFF, "電源OFF"},
    {"SF_NO_ERR", &SF_NO_ERR, "エラーはありません。"},
    {"SF_STATE_ERR", &SF_STATE_ERR, "ステートメントエラー"},
    {"SF_FILELOAD_ERR", &SF_FILELOAD_ERR, "ファイルのロードエラー"},
    {"SF_FILESAVE_ERR", &SF_FILESAVE_ERR, "ファイルの保存エラー"},
    {"SF_DLLLOAD_ERR", &SF_DLLLOAD_ERR, "DLLがロードされていません。"},
    {"SF_DLLSEL_ERR", &SF_DLLSEL_ERR, "DLLの選択エラー"},
    {"SF_INTER_ERR", &SF_INTER_ERR, "インターフェースの選択エラー"},
    {"SF_DSEL_ERR", &SF_DSEL_ERR, "デバイスの選択エラー"},
    {"SF_DSET_ERR", &SF_DSET_ERR, "デバイスの設定エラー"},
    {"SF_PWON_ERR", &SF_PWON_ERR, "電源ON制御エラー"},
    {"SF_PWOFF_ERR", &SF_PWOFF_ERR, "電源OFF制御エラー"},
    {"SF_DRED_ERR", &SF_DRED_ERR, "デバイス読み込みエラー"},
    {"SF_DWRT_ERR", &SF_DWRT_ERR, "デバイス書き込みエラー"},
    {"SF_VER_ERR", &SF_VER_ERR, "デバイスベリファイエラー"},
    {"SF_PGM_ERR", &SF_PGM_ERR, "デバイスプログラムエラー"},
    {"SF_BRED_ERR", &SF_BRED_ERR, "バイト読み込みエラー"},
    {"SF_BWRT_ERR", &SF_BWRT_ERR, "バイト書き込みエラー"},
    {"SF_WRED_ERR", &SF_WRED_ERR, "ワード読み込みエラー"},
    {"SF_WWRT_ERR", &SF_WWRT_ERR, "ワード書き込みエラー"},
    {"SF_PLAY_ERR", &SF_PLAY_ERR, "メディア再生のエラー"},
    {"SF_UNKWON_ERR", &SF_UNKWON_ERR, "不明なエラー"},
    {"PF_msg_Print", &PF_msg_Print, "印刷できませんでした"},
};

namespace {

// The order in which the texts are stored (and released, backwards).
AnsiString* const kStorageOrder[kMessageTextCount] = {
    &MF_ErrMsgBody,
    &ErrorNameTable[0],
    &ErrorNameTable[1],
    &ErrorNameTable[2],
    &ErrorNameTable[3],
    &ErrorNameTable[4],
    &ErrorNameTable[5],
    &ErrorNameTable[6],
    &ErrorNameTable[7],
    &ErrorNameTable[8],
    &ErrorNameTable[9],
    &ErrorNameTable[10],
    &ErrorNameTable[11],
    &ReadStatusTexts[0],
    &ReadStatusTexts[1],
    &ReadStatusTexts[2],
    &WriteStatusTexts[0],
    &WriteStatusTexts[1],
    &WriteStatusTexts[2],
    &MF_stm_FileSaveErr,
    &MF_stm_MacRecEnd,
    &MF_stm_ExecScrp,
    &MF_stm_MacRecBgn,
    &SF_stm_ScrHasExec,
    &SF_stm_ScrFilInv,
    &SF_stm_DvcRead,
    &SF_stm_DvcWrite,
    &SF_stm_DvcVerfy,
    &SF_stm_DvcPrgm,
    &SF_stm_ScrEnd,
    &SF_stm_NoSrc,
    &SF_stm_ErrOcc,
    &SF_stm_Break,
    &FF_stm_NoReData,
    &FF_stm_Retri,
    &FF_stm_NotFond,
    &SF_pfm_Break,
    &SF_pfm_FindErr,
    &MWF_pfm_Err,
    &MWF_pfm_Comp,
    &MWF_pfm_AgAdd,
    &MF_shm_HelpFileNotSht,
    &MF_shm_HelpFileNotOpn,
    &MF_shm_HelpFienNotSrt,
    &MF_shm_BuffClear,
    &WMF_shm_Completion,
    &WMF_shm_Cancell,
    &WMF_shm_Deletionerror,
    &WMF_shm_Writingerror,
    &WMF_shm_Error,
    &WMF_shm_PSError,
    &MWF_PWE_ON,
    &MWF_SNO_WRITE,
    &MWF_DEVICE_DEL,
    &MWF_BRK_CHK,
    &MWF_DATA_WRITE,
    &MWF_HI_SPEED,
    &MWF_VERIFY,
    &MWF_PROTECT,
    &MWF_PWE_OFF,
    &SF_NO_ERR,
    &SF_STATE_ERR,
    &SF_FILELOAD_ERR,
    &SF_FILESAVE_ERR,
    &SF_DLLLOAD_ERR,
    &SF_DLLSEL_ERR,
    &SF_INTER_ERR,
    &SF_DSEL_ERR,
    &SF_DSET_ERR,
    &SF_PWON_ERR,
    &SF_PWOFF_ERR,
    &SF_DRED_ERR,
    &SF_DWRT_ERR,
    &SF_VER_ERR,
    &SF_PGM_ERR,
    &SF_BRED_ERR,
    &SF_BWRT_ERR,
    &SF_WRED_ERR,
    &SF_WWRT_ERR,
    &SF_PLAY_ERR,
    &SF_UNKWON_ERR,
    &PF_msg_Print,
};

// A linear search by address over the whole table. InitMessageTexts calls it once for each text,
// which costs about kMessageTextCount squared comparisons, only once, at start-up.
const char* DefaultOf(const AnsiString* text) {
  for (const MessageTextEntry& e : MessageTextTable)
    if (e.text == text) return e.defaultUtf8;
  // The fallback for a variable that no entry points at.
  return "";
}

}  // namespace

// Runs from messageTextsLifetime before any window exists. It fills the texts in kStorageOrder's
// order, not in the table's, and converts each default with Utf8ToAnsi.
void InitMessageTexts() {
  for (AnsiString* text : kStorageOrder) *text = win32::Utf8ToAnsi(DefaultOf(text));
}

// Empties the texts in the reverse of the storage order. shrink_to_fit also asks for their memory
// back before the variables' own destructors run.
void FreeMessageTexts() {
  for (int i = kMessageTextCount - 1; i >= 0; --i) {
    kStorageOrder[i]->clear();
    kStorageOrder[i]->shrink_to_fit();
  }
}

// Turns a result code into report text. Code 0 gives the MF_ERR_NONE text alone and code 9 the
// MF_CANCELL_ERR text alone. Every other code gives MF_ErrMsgBody followed by the category in
// brackets. For example, code 7 yields MF_ErrMsgBody + "(" + the MF_VERIFY_ERR text + ")".
AnsiString ResultReportText(int code) {
  // For example, -1 or 12 becomes 4, the MF_UNKNOWN_ERR entry, so the array is never read out of
  // range.
  if (code < 0 || code > 11) code = 4;
  if (code == 0 || code == 9) return ErrorNameTable[code];
  return MF_ErrMsgBody + "(" + ErrorNameTable[code] + ")";
}

// The format may come from a language file, so it is checked before snprintf sees it. In any
// doubtful case the format comes back as it is, unformatted, instead of being handed to snprintf
// with arguments it does not match.
AnsiString FormatMessageInt(const AnsiString& format, int value) {
  // Accept exactly one conversion of an int (flags, width and precision
  // allowed, no '*', no length modifier) besides any "%%".
  int conversions = 0;
  bool valid = true;
  for (size_t i = 0; i < format.size() && valid; ++i) {
    const unsigned char c = static_cast<unsigned char>(format[i]);
    // The trail byte of a double-byte character is skipped, so a trail byte equal to '%' is never
    // taken as a conversion.
    if (win32::IsDBCSLeadByte(c)) {
      ++i;
      continue;
    }
    if (c != '%') continue;
    size_t j = i + 1;
    // "%%" prints one percent sign and counts as no conversion.
    if (j < format.size() && format[j] == '%') {
      i = j;
      continue;
    }
    while (j < format.size() && std::strchr("-+ #0", format[j])) ++j;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
    if (j < format.size() && format[j] == '.') {
      ++j;
      while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
    }
    // j - i is the distance from the '%' to the conversion letter. For "%04X" it is 3 and for
    // "%-06.4X" it is 6, so at most seven flag, width and precision characters pass. A format of
    // "%c" is also accepted, and prints value as a character.
    if (j < format.size() && std::strchr("diouxXc", format[j]) && j - i <= 8) {
      ++conversions;
      i = j;
    } else {
      // Anything else after the flags, width and precision ends the check. This covers '*', a
      // length modifier such as 'l', and a '%' at the very end, where j reaches the end of the
      // text.
      valid = false;
    }
  }
  // A text with no conversion, or with two, is returned unchanged. This keeps a second conversion
  // from reading an argument that was never passed.
  if (!valid || conversions != 1) return format;
  // This first call only measures the result. n leaves out the terminator, and a negative n means
  // an encoding error.
  const int n = std::snprintf(nullptr, 0, format.c_str(), value);
  if (n < 0) return format;
  AnsiString out(static_cast<size_t>(n), '\0');
  // The second call writes the n characters into out; the size it is given counts the terminator,
  // as snprintf requires.
  std::snprintf(out.data(), out.size() + 1, format.c_str(), value);
  return out;
}

namespace {
// Defaults in place before the application object creates any window.
struct MessageTextsLifetime {
  // A namespace-scope object: its constructor runs during this unit's static initialisation, and
  // its destructor runs at program end, in the reverse order of construction among this unit's
  // objects.
  MessageTextsLifetime() { InitMessageTexts(); }
  ~MessageTextsLifetime() { FreeMessageTexts(); }
} messageTextsLifetime;
}  // namespace
