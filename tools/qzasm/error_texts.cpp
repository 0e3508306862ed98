// qzasm's texts for qze.qzb: one for every code of the engine's error-code table. Conversions
// take the arguments each report passes, in order.
#include "core/error_codes.h"
#include "qzasm/command_list.h"

// Builds the list once, as a function-local static, on the first call. Entries follow the order
// written here, not the numeric order of the codes. Each % conversion in a text is filled with the
// arguments that code's report passes, in order. A text must therefore keep the same number and
// kinds of conversions: ERR_ARG_RANGE, for example, takes two strings and then three integers. A
// "\n" inside a text starts a new line of the message.
const std::vector<ErrorText>& ErrorTexts() {
    static const std::vector<ErrorText> texts = {
        {ERR_LICENSE_NOTICE, "ライセンス表示"},
        {ERR_OUT_OF_MEMORY, "メモリ不足です。"},
        {ERR_PATH_GROUP_MISSING, "グループ[%s]が存在しません。"},
        {ERR_PATH_HAS_SPACE, "オブジェクト名[%s]に空白が含まれています。"},
        {ERR_PATH_TOO_LONG, "オブジェクト名[%s]が長すぎます。"},
        {ERR_ARG_RANGE, "%s コマンドの引数 %s の値 %d が範囲 %d～%d を外れています。"},
        {ERR_ARG_MINIMUM, "%s コマンドの引数 %s の値 %d が %d 未満です。"},
        {ERR_ARG_COLOUR_OR_NONE, "%s コマンドの引数 %s の値 %d は色の値でも -1 でもありません。"},
        {ERR_ARG_COLOUR, "%s コマンドの引数 %s の値 %d は色の値ではありません。"},
        {ERR_TOO_MANY_ELEMENTS, "配列の要素数が %d を超えています。"},
        {ERR_BAD_DIMENSION, "配列の要素数に 0 以下の値が指定されました。"},
        {ERR_WRONG_VALUE_KIND, "変数の型が一致しません。"},
        {ERR_SYSTEM_VAR_READ_ONLY, "このシステム変数には代入できません。"},
        {ERR_ARG_ABOVE_MAXIMUM, "%s コマンドの引数 %s の値 %d が最大値 %d を超えています。"},
        {ERR_ARG_NEGATIVE, "%s コマンドの引数 %s の値 %d が負の値です。"},
        {ERR_FILE_READ, "[%s]ファイルを\n読み込めませんでした。"},
        {ERR_FILE_READ_NO_MEMORY, "メモリ不足のため[%s]ファイルを\n読み込めませんでした。"},
        {ERR_FILE_MISSING, "[%s]ファイルが\n存在しません。"},
        {ERR_PACK_DAMAGED_ENTRY, "パックファイル中に破損ファイルが見つかりました。\n\nPacFile = %s\nFile = %s"},
        {ERR_PACK_TOO_MANY_FOLDERS, "フォルダの数が多すぎます。"},
        {ERR_PACK_FOLDERS_TOO_DEEP, "フォルダの階層が深すぎます。"},
        {ERR_PACK_FORMAT, "パックファイル仕様が現在の仕様と一致しません。\n\n[%s]"},
        {ERR_PACK_TOO_MANY_PACKS, "パックファイルを同時に扱えるのは %d 個までです。"},
        {ERR_PACK_TOO_MANY_ENTRIES, "パックファイル内に含まれるファイルが、合計 %d 個を超えました。"},
        {ERR_PACK_DUPLICATE_ENTRY, "パックファイル内のファイル\n[%s]が\n重複しています。"},
        {ERR_COMPILED_VERSION, "コンパイル済みデータのバージョンが一致しません。"},
        {ERR_INDEX_OUT_OF_RANGE, "配列の添字が範囲を外れています。"},
        {ERR_NO_SUCH_VARIABLE, "存在しない変数が指定されました。"},
        {ERR_STRING_MIXED, "文字列と数値を混在して演算することはできません。"},
        {ERR_INFLATE_NO_MEMORY, "メモリ不足により\n[%s]ファイルを展開出来ませんでした。"},
        {ERR_INTERNAL_NULL_PATH, "[内部エラー]\n\nオブジェクト名が指定されていません。"},
        {ERR_BAD_EXPRESSION, "[内部エラー]\n\n式の形式が正しくありません。"},
        {ERR_INTERNAL_INFLATE_BUFFER, "[内部エラー]\n\nバッファ不足により\n[%s]ファイルを展開出来ませんでした。"},
        {ERR_UNKNOWN_COMMAND, "[内部エラー]\n\n未定義のコマンドが実行されました。"},
        {ERR_VARIABLE_NUMBER_RANGE, "[内部エラー]\n\n変数番号が変数の数を超えています。"},
        {ERR_SCRIPT_NUMBER_RANGE, "[内部エラー]\n\nスクリプト番号がスクリプトの数を超えています。"},
        {ERR_INTERNAL_PACK_OPEN, "[内部エラー]\n\nパックファイル[%s]が\nオープンできませんでした。"},
        {ERR_COMPILED_FILE_MALFORMED, "[内部エラー]\n\nコンパイル済みデータ[%s]が壊れています。"},
        {ERR_SCRIPT_PAST_END, "[内部エラー]\n\nスクリプト[%s]の命令 %d は存在しません。"},
        {ERR_START_LABEL_MISSING, "[内部エラー]\n\nラベル[%s]から開始できません。"},
    };
    // The reference stays valid for the rest of the program, so callers can keep the text
    // pointers.
    return texts;
}
