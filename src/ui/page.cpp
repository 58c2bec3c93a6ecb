// ui_builder(): the page. One Blocks context holds the header, the nine tabs,
// the page's own handlers (made anew by every call, acting on that call's
// components) and the wiring of every event.
#include <string>
#include <utility>
#include <vector>

#include "core/fsio.hpp"
#include "ui/ui.hpp"

namespace ui {

namespace {

using namespace pybind11::literals;
using core::bridge::Param;

// `with ctx as entered: body(entered)`: the context is left on every path, and
// an error in the body reaches __exit__ the way Python's with statement hands it.
template <class F>
py::object with(const py::object& ctx, F&& body) {
  // __enter__ runs before the try, so a failure while entering never reaches __exit__. Its result
  // (the Blocks object for the outer call) is passed to the body and returned.
  py::object entered = ctx.attr("__enter__")();
  try {
    // Nested with() calls inside the body close their own contexts before control returns here, so
    // tabs, rows and columns are closed innermost first, as they are in Python.
    body(entered);
  } catch (py::error_already_set& e) {
    // A Python error can carry no traceback; None is passed then, so __exit__ always gets three
    // arguments.
    py::object trace = e.trace() ? py::reinterpret_borrow<py::object>(e.trace()) : py::object(py::none());
    // __exit__'s return value is not looked at: the error is rethrown whatever it returns.
    ctx.attr("__exit__")(e.type(), e.value(), trace);
    throw;
  } catch (...) {
    // A C++ exception that is not a Python error is reported to __exit__ as the bare Exception
    // type with no value or traceback. The context still sees a failed block and closes, and the
    // original C++ exception then propagates.
    ctx.attr("__exit__")(py::handle(PyExc_Exception), py::none(), py::none());
    throw;
  }
  // On the normal path __exit__ gets three Nones. If it raises here, that error propagates and
  // nothing is returned.
  ctx.attr("__exit__")(py::none(), py::none(), py::none());
  return entered;
}

// A handler of this page: a function object with its own signature, named
// like a function nested in ui_builder().
py::object nested(py::handle m, const char* name, std::vector<Param> params, core::bridge::Body body) {
  // The parameter names become the function's own signature. An empty list gives a handler that
  // takes no arguments, which matches the events below that are wired with inputs=[].
  return core::bridge::function(m, name, std::move(params), std::move(body), std::string("ui_builder.<locals>.") + name);
}

// Gradio receives inputs and outputs as a Python list, and the order of the items is the order in
// which a handler gets its values or must return them.
py::list list_of(std::initializer_list<py::handle> items) {
  py::list out;
  for (py::handle h : items) out.append(h);
  return out;
}

// Builds a list of str for choices, file types and the "buttons" options.
py::list strings(std::initializer_list<const char*> items) {
  py::list out;
  for (const char* s : items) out.append(py::str(s));
  return out;
}

// The table block around a rendered table (70 characters before it, 36 after).
py::str table_block(py::handle rendered) {
  // The rendered table goes through str() and sits inside a div of class my-table-container. The
  // surrounding newlines and indentation are kept exactly as written.
  return py::str(std::string("\n                <div class=\"my-table-container\">\n                    ") +
                 py::cast<std::string>(py::str(rendered)) + "\n                </div>\n            ");
}

// The heading's colour is written without quotes: a quoted colour is not valid
// CSS, and browsers would drop it and show the heading in the default colour.
const char* const kHeader =
    "\n            <h1 style=\"color:darkblue; font-family :'Arial', sans-serif;font-size:36px;\">"
    " Tovanic web\u3000- Transcribe & Edit - </h1>"
    "\n            <p style=\"color:gray; letter-spacing:0.05em;\">"
    "OpenAIのfaster-whisperを使っています。字幕の区切りを必ずピリオドにできるのがこのアプリの特徴です。"
    "それにより翻訳精度が保たれます。</p>"
    "\n            ";

// The help texts are Markdown; the leading '>' makes each one a blockquote under its tab's title.
const char* const kHelpTranscribe =
    "> 字幕ファイル（srtファイル）、テキストファイル2種、Google翻訳用ワード、エクセルファイルが表示されます。"
    "Google翻訳用のファイルが必要な場合はアコーディオンを開いてね。";
const char* const kHelpTranslate1 =
    "> 文字起こし直後に行う翻訳ファイル作成を手伝います。翻訳文を貼り付けて日本語ファイルを作ります。"
    "SRTファイルを作成するときは、同時に日英字幕が記載されたExcelファイルも作成されます。";
const char* const kHelpRegroup =
    "> \"ピリオドを基準に字幕ファイルを再編、翻訳に使います。ピリオド区切りのファイルは字幕の区切りが長くなるため、"
    "Subtitle Editなどのアプリで「長い文の自動分割機能」を使うと読みやすくなります。"
    "例えば、Sorvennaのvimeo動画に付属する字幕をピリオド区切りに再編し、さらに翻訳した字幕ファイルを作ります";
const char* const kHelpTranslate2 =
    ">ピリオドに基づく再編は含まれません。主にtxtファイル、ピリオド再編が不要なsrt,vttファイルが対象です。"
    "srt,vtt,txtのいずれかの英文ファイルをアップロードすると内容が表示されます。"
    "次にGoogle翻訳で得た翻訳をテキストエリアに入力します。"
    "「翻訳ファイルを作成」ボタンを押して、入力ファイルと同形式のファイルに保存します。ファイル名に _ja が付加されます。";
const char* const kHelpRevival =
    "> whisperがピリオドを打たなくなったSRTファイルの内容にピリオドを追加して、ピリオド区切りのファイルを生成します。";
// The bracketed suffixes are the file-name endings this converter's help names as accepted Word
// and Excel inputs.
const char* const kHelpOfficeBack =
    "> 日本語のword,Excelファイルをsrt/vtt/txt形式に戻すためのプログラムです。"
    "wordファイルは末尾が[_srt.xlsx][_vtt.xlsx][_txtnr.docx],[_txtr.docx]、"
    "あるいは[_srt (1).xlsx]のように（1）の付加された日本語ファイルが対象です。"
    "複数のファイルを一度に扱えますが、アップロードは1回で行う必要があります。";
// Shown in the same tab as kHelpOfficeBack, above the second converter of that tab.
const char* const kHelpOfficeForward =
    "> 翻訳準備として、英語のsrt,vttあるいはtxtファイルをword,excel形式に変換するためのプログラムです。"
    "srt,vttまたはtxtファイルは末尾が[.srt][.vtt][_NR.txt][_R.txt]のファイルのみ入力できます。"
    "複数のファイルを一度に扱えますが、アップロードは1回で行う必要があります。";
const char* const kHelpSplit =
    "> 日本語字幕ファイルを句点分割します。セグメントが長すぎる字幕に使ってみましょう。"
    "これでも長い場合はSubtitle Editをご利用ください。";
const char* const kHelpWorkbook =
    "> 英語と日本語を並べて読むためのツールです。文字起こしの際に作成できるexcelファイルと同じです。"
    "2つのsrtファイルはタイムスタンプが一致している必要があります。";
const char* const kHelpLicence = "> LICENSE条項です。お読みの上、ご利用ください。";

}  // namespace

// Builds a DataFrame with the columns "1", "2" and "3", each holding one empty string, and renders
// it without the index. The result is a one-row grid of blank cells, which the clear handlers and
// process_files return so a table preview resets to an empty table rather than to nothing.
py::object empty_html_table(py::handle m) {
  py::dict columns;
  for (const char* name : {"1", "2", "3"}) columns[name] = strings({""});
  return m.attr("pd").attr("DataFrame")(columns).attr("to_html")("index"_a = false);
}

// The Args are ignored. Every component variable is declared before the Blocks context so the
// lambdas, which capture by reference, can assign to them. The event wiring placed after the tabs
// can then use components from any tab.
py::object build_page(py::handle m, const Args&) {
  py::object gr = m.attr("gr");
  // Gradio's constructors are looked up once from the module's gr attribute and then called
  // directly as layout and component builders.
  auto Tab = gr.attr("Tab"), Row = gr.attr("Row"), Column = gr.attr("Column"), Accordion = gr.attr("Accordion");
  auto Markdown = gr.attr("Markdown"), File = gr.attr("File"), Button = gr.attr("Button");
  // Gradio 6 draws an HTML block without padding unless asked; the page's
  // previews, tables and licence view keep theirs.
  auto HTML = [html = gr.attr("HTML")](auto&&... args) {
    // Every HTML component on the page, including the previews, the table holders and the licence
    // view, is built through this wrapper.
    return html(std::forward<decltype(args)>(args)..., "padding"_a = true);
  };
  auto Dropdown = gr.attr("Dropdown"), Radio = gr.attr("Radio"), Slider = gr.attr("Slider");
  auto Checkbox = gr.attr("Checkbox"), CheckboxGroup = gr.attr("CheckboxGroup");
  auto Textbox = gr.attr("Textbox"), TextArea = gr.attr("TextArea");
  // Handlers that capture the module instead of using the m they are called with, such as
  // update_visibility, reach it through this handle.
  py::handle mod = m;

  // Components of the transcription tab and of the first translation-help tab.
  py::object param1, file_dropdown, exec_btn, t1_clear_Button, param2, param3, param4, param0, param5, param6;
  // Dammy_Fiiles is a hidden File component. It takes the extra thirteenth output of
  // run_with_progress and is the only input of the reversal button.
  py::object doc_download_path, reversal_button, reversal_info, main_files_path, Dammy_Fiiles;
  py::object result_srt_content, result_txt_nr_content, result_txt_r_content;
  py::object filename_output, extension_choices, translate_srt, translate_nr_txt, translate_r_txt, dummy;
  py::object html_srt, html_nr_txt, html_r_txt, ui_builder_df, generate_files_button, t2_clear_button;
  py::object download_translated_files, button2_df;
  // Regrouping tab.
  py::object vtt_input, vtt_output_2, vtt_translated_file, t7_clear_button, t7_translate_button;
  py::object vtt_output_1, vtt_translated_content, dummy_file, t7_dataframe;
  // Second translation-help tab.
  py::object file_input, t4_excel_path, output_file, t4_clear_button, translate_button, file_content;
  py::object translated_text, t4_dataframe;
  // Whisper-file revival tab.
  py::object jsonfile, srtfile, revj, json_execute, json_clear;
  // Office conversion tab.
  py::object to_srttxt_input, to_srttxt_output, to_srttxt_button, to_srttxt_clear_button;
  py::object various_file_input, output_doc_files, submit_transform_button, clear_transform_button;
  // Bilingual workbook tab.
  py::object lang_for_xls_choice, english_file, japanese_file, submit_button, clear_button, excel_output;
  py::object dataframe_output;

  // Everything built inside belongs to this Blocks object, which is what build_page returns. UI is
  // used further down for the page's load event.
  return with(gr.attr("Blocks")(), [&](py::object UI) {
    Markdown(kHeader);

    with(Tab("文字起こし", "elem_classes"_a = "Tab1"), [&](py::handle) {
      Markdown(kHelpTranscribe);
      with(Row(), [&](py::handle) {
        with(Column(), [&](py::handle) {
          param1 = File("label"_a = "ファイルをアップロードしてね", "type"_a = "filepath", "file_count"_a = "multiple");
          // The choices are read once, when the page is built. Later the upload handler,
          // update_file_dropdown and the load event refresh them.
          file_dropdown = Dropdown("label"_a = "処理するファイルを選択", "choices"_a = mod.attr("get_saved_files")());
          with(Row(), [&](py::handle) {
            exec_btn = Button("データファイルの作成", "variant"_a = "primary");
            t1_clear_Button = Button("value"_a = "クリア");
          });
          // The default value large-v2 is one of the listed choices; the compute-type and device
          // radios follow the same rule with float32 and cuda.
          param2 = Dropdown(strings({"medium", "large-v1", "large-v2", "large-v3-turbo", "large-v3"}),
                            "label"_a = "モデルを選ぶ", "value"_a = "large-v2");
          param3 = Radio(strings({"int8", "float16", "float32", "int8_float16", "int8_float32"}),
                         "label"_a = "演算方法を選ぶ", "value"_a = "float32");
          with(Row(), [&](py::handle) {
            param4 = Radio(strings({"英語"}), "label"_a = "言語を選ぶ", "value"_a = "英語");
            param0 = Radio(strings({"cuda", "cpu"}), "label"_a = "デバイスを選択してください。", "value"_a = "cuda");
          });
          // Gradio 6 shows a slider's reset button only when asked for it.
          param5 = Slider("label"_a = "ビームサイズ", "value"_a = 5, "minimum"_a = 1, "maximum"_a = 10, "step"_a = 1,
                          "buttons"_a = strings({"reset"}));
          param6 = Checkbox("label"_a = "Vad-Filterの使用", "value"_a = true);
          with(Accordion("label"_a = "Google翻訳用docs", "open"_a = false), [&](py::handle) {
            doc_download_path = File("label"_a = "Wordファイルのダウンロード", "file_count"_a = "multiple");
          });
        });
        with(Column(), [&](py::handle) {
          reversal_button = Button("value"_a = "ファイルの復活");
          reversal_info = Textbox("label"_a = "文字起こしコメント",
                                  "placeholder"_a = "whisperファイルの復活の要否に関する情報です。");
          main_files_path = File("label"_a = "SRT,TXT(NR,R)ファイルのダウンロード", "file_count"_a = "multiple");
          Dammy_Fiiles = File("file_count"_a = "multiple", "visible"_a = false);
          with(Column(), [&](py::handle) {
            // With autoscroll off, the text area is not scrolled to its end when a long result is
            // written into it.
            result_srt_content = TextArea("label"_a = "SRTファイルの内容を表示", "autoscroll"_a = false,
                                          "buttons"_a = strings({"copy"}));
            result_txt_nr_content = TextArea("label"_a = "「改行なし（NR）」のTXTファイルの内容を表示",
                                             "autoscroll"_a = false, "buttons"_a = strings({"copy"}));
            result_txt_r_content = TextArea("label"_a = "ピリオド区切りで「改行した（R）」のTXTファイルの内容を表示",
                                            "autoscroll"_a = false, "buttons"_a = strings({"copy"}));
          });
        });
      });
    });

    with(Tab("翻訳お手伝い①"), [&](py::handle) {
      Markdown(kHelpTranslate1);
      with(Column(), [&](py::handle) {
        filename_output = Textbox("label"_a = "ファイルのベースネーム",
                                  "placeholder"_a = "ファイル名が空、または間違っているときは記入してね。");
        // The default selection is only "srt", which matches the components that start visible:
        // translate_srt and html_srt are visible, and the nr and r ones are not. These three
        // strings are exactly the ones update_visibility tests.
        extension_choices = CheckboxGroup(strings({"srt", "txt(nr)", "txt(r)"}), "value"_a = strings({"srt"}),
                                          "label"_a = "ファイルの種類を選んで下さい。");
      });
      with(Column(), [&](py::handle) {
        Markdown("ここに翻訳コピーを貼り付けます。");
        with(Row(), [&](py::handle) {
          translate_srt = TextArea("label"_a = "Translate Content for _ja.srt", "visible"_a = true);
          translate_nr_txt = TextArea("label"_a = "Translate Content for _NR_ja.txt", "visible"_a = false);
          translate_r_txt = TextArea("label"_a = "Translate Content for _R_ja.txt", "visible"_a = false);
          // The hidden dummy textbox is filled by the transcription handlers and passed on as the
          // last input of create_translate_files.
          dummy = Textbox("label"_a = "後で非表示", "visible"_a = false);
        });
        with(Row(), [&](py::handle) {
          html_srt = HTML("visible"_a = true);
          html_nr_txt = HTML("visible"_a = false);
          html_r_txt = HTML("visible"_a = false);
        });
        with(Accordion("label"_a = "英語dataframe", "open"_a = false), [&](py::handle) { ui_builder_df = HTML(); });
      });
      with(Row(), [&](py::handle) {
        generate_files_button = Button("日本語ファイルの生成", "variant"_a = "primary");
        t2_clear_button = Button("クリア");
      });
      download_translated_files = File();
      button2_df = HTML();
    });

    // Handlers of the first two tabs.
    py::object update_visibility = nested(mod, "update_visibility", {"extensions"}, [=](py::handle, const Args& a) {
      // a[0] is the list of checked kinds, and each text area and preview pair is shown only if
      // its kind is in that list. Example: ["srt", "txt(r)"] shows translate_srt, html_srt,
      // translate_r_txt and html_r_txt and hides the two nr components. The dict is keyed by
      // component, so the order of its entries does not have to match the outputs list.
      py::object update = mod.attr("gr").attr("update");
      auto shown = [&](const char* kind) { return update("visible"_a = a[0].contains(py::str(kind))); };
      py::dict records;
      records[translate_srt] = shown("srt");
      records[translate_nr_txt] = shown("txt(nr)");
      records[translate_r_txt] = shown("txt(r)");
      records[html_srt] = shown("srt");
      records[html_nr_txt] = shown("txt(nr)");
      records[html_r_txt] = shown("txt(r)");
      return py::object(records);
    });
    // Reloads the saved file list. When files exist it selects the first one; when the list is
    // empty it clears both the choices and the value.
    py::object update_file_dropdown = nested(mod, "update_file_dropdown", {}, [](py::handle m, const Args&) {
      py::list file_list(m.attr("get_saved_files")());
      py::object update = m.attr("gr").attr("update");
      if (!file_list.empty()) return update("choices"_a = file_list, "value"_a = file_list[0]);
      return update("choices"_a = py::list(), "value"_a = py::none());
    });
    // The 15 values follow the order of t1_clear_Button's outputs: "" for the text fields, None
    // for the upload, [] for the file lists, the blank table for ui_builder_df, a fresh dropdown
    // update and [] for Dammy_Fiiles. update_file_dropdown is called here as a plain function
    // object.
    py::object t1_clear = nested(mod, "t1_clear", {}, [update_file_dropdown](py::handle m, const Args&) {
      py::object table = empty_html_table(m);
      py::object dropdown = update_file_dropdown();
      py::str empty("");
      return py::object(py::make_tuple(empty, py::none(), empty, empty, empty, py::list(), py::list(), empty, empty,
                                       empty, empty, empty, table, dropdown, py::list()));
    });
    // The five values line up with t2_clear_button's outputs: three empty text areas, an empty
    // file list and the blank table for button2_df.
    py::object t2_clear = nested(mod, "t2_clear", {}, [](py::handle m, const Args&) {
      py::object table = empty_html_table(m);
      py::str empty("");
      return py::object(py::make_tuple(empty, empty, empty, py::list(), table));
    });
    // Built once: "" for reversal_info and None for the other 16 of the 17 outputs wired to
    // param1's change event. The same tuple is returned on every call.
    py::tuple cleared_results(17);
    cleared_results[0] = py::str("");
    for (size_t i = 1; i < 17; ++i) cleared_results[i] = py::none();
    py::object param1_change_clear = nested(
        mod, "param1_change_clear", {}, [cleared_results](py::handle, const Args&) { return py::object(cleared_results); });

    // Events of the transcription tab.
    param1.attr("upload")("fn"_a = mod.attr("upload_and_save_files"), "inputs"_a = param1,
                          "outputs"_a = file_dropdown);
    // Any change to the uploaded files, clearing included, resets the transcription results and
    // the first translation-help tab's fields and outputs.
    param1.attr("change")("fn"_a = param1_change_clear, "inputs"_a = py::list(),
                          "outputs"_a = list_of({reversal_info, result_srt_content, result_txt_nr_content,
                                                 result_txt_r_content, main_files_path, doc_download_path, html_srt,
                                                 html_nr_txt, html_r_txt, filename_output, dummy, ui_builder_df,
                                                 translate_srt, translate_nr_txt, translate_r_txt,
                                                 download_translated_files, button2_df}));
    // When the page loads, select_first_file_on_start sets the dropdown.
    UI.attr("load")("fn"_a = mod.attr("select_first_file_on_start"), "inputs"_a = py::list(),
                    "outputs"_a = file_dropdown);
    // These twelve outputs are shared by the transcription button and the reversal button.
    py::list transcription_outputs =
        list_of({reversal_info, result_srt_content, result_txt_nr_content, result_txt_r_content, main_files_path,
                 doc_download_path, html_srt, html_nr_txt, html_r_txt, filename_output, dummy, ui_builder_df});
    // The list is copied so that appending Dammy_Fiiles leaves transcription_outputs at twelve.
    // The transcription handler fills thirteen outputs and the reversal handler twelve.
    py::list all_transcription_outputs(transcription_outputs.attr("copy")());
    all_transcription_outputs.append(Dammy_Fiiles);
    // The input order is file, model, compute type, language, beam size, VAD flag, device; the
    // device radio param0 comes last even though its name sorts first.
    exec_btn.attr("click")("fn"_a = mod.attr("t1").attr("run_with_progress"),
                           "inputs"_a = list_of({file_dropdown, param2, param3, param4, param5, param6, param0}),
                           "outputs"_a = all_transcription_outputs);
    // The reversal reads only the hidden Dammy_Fiiles that the transcription run filled.
    reversal_button.attr("click")("fn"_a = mod.attr("json_rv").attr("run_spacy2"), "inputs"_a = list_of({Dammy_Fiiles}),
                                  "outputs"_a = transcription_outputs);
    t1_clear_Button.attr("click")(
        "fn"_a = t1_clear, "inputs"_a = py::list(),
        "outputs"_a = list_of({reversal_info, param1, result_srt_content, result_txt_nr_content, result_txt_r_content,
                               main_files_path, doc_download_path, html_srt, html_nr_txt, html_r_txt, filename_output,
                               dummy, ui_builder_df, file_dropdown, Dammy_Fiiles}));

    // Events of the first translation-help tab.
    extension_choices.attr("change")(
        "fn"_a = update_visibility, "inputs"_a = extension_choices,
        "outputs"_a = list_of({translate_srt, translate_nr_txt, translate_r_txt, html_srt, html_nr_txt, html_r_txt}));
    // The handler gets the base name, the three pasted translations, the checked kinds and the
    // hidden dummy value, in that order.
    generate_files_button.attr("click")(
        "fn"_a = mod.attr("t2").attr("create_translate_files"),
        "inputs"_a = list_of({filename_output, translate_srt, translate_nr_txt, translate_r_txt, extension_choices, dummy}),
        "outputs"_a = list_of({download_translated_files, button2_df}));
    t2_clear_button.attr("click")(
        "fn"_a = t2_clear, "inputs"_a = py::list(),
        "outputs"_a = list_of({translate_srt, translate_nr_txt, translate_r_txt, download_translated_files, button2_df}));

    with(Tab("配布字幕の再編"), [&](py::handle) {
      Markdown(kHelpRegroup);
      with(Row("equal_height"_a = true), [&](py::handle) {
        vtt_input = File("label"_a = "vtt/srtファイルをアップロードしてください。", "file_types"_a = strings({".srt", ".vtt"}));
        with(Column(), [&](py::handle) {
          vtt_output_2 = File("label"_a = "ピリオド区切りの英語字幕ファイルとワードファイルです。", "file_count"_a = "multiple");
          vtt_translated_file = File("label"_a = "ピリオド区切りの英文から作った日本語字幕ファイルです。");
        });
      });
      with(Row(), [&](py::handle) {
        t7_clear_button = Button("クリア");
        t7_translate_button = Button("日本語vtt,srtの作成", "variant"_a = "primary");
      });
      with(Row(), [&](py::handle) {
        vtt_output_1 = HTML();
        vtt_translated_content = TextArea("label"_a = "翻訳された字幕情報を貼り付けてください。");
        dummy_file = File("visible"_a = false);
      });
      with(Column(), [&](py::handle) {
        with(Accordion("label"_a = "英語dataframe", "open"_a = false), [&](py::handle) { t7_dataframe = HTML(); });
      });
    });

    with(Tab("翻訳お手伝い②"), [&](py::handle) {
      Markdown(kHelpTranslate2);
      with(Row("equal_height"_a = true), [&](py::handle) {
        file_input = File("label"_a = "Upload file", "file_count"_a = "single",
                          "file_types"_a = strings({".txt", ".srt", ".vtt"}));
        with(Column(), [&](py::handle) {
          t4_excel_path = File("label"_a = "Excel or Word file for Google translate", "type"_a = "filepath",
                               "file_count"_a = "multiple");
          output_file = File("label"_a = "Translated file", "type"_a = "filepath", "file_count"_a = "multiple");
        });
      });
      with(Row(), [&](py::handle) {
        t4_clear_button = Button("クリア");
        translate_button = Button("翻訳ファイル作成", "variant"_a = "primary");
      });
      with(Row(), [&](py::handle) {
        // The label is passed, but the HTML component shows only its value.
        file_content = HTML("label"_a = "File content");
        translated_text = TextArea("label"_a = "Translated text");
      });
      with(Column(), [&](py::handle) {
        with(Accordion("label"_a = "英語dataframe", "open"_a = false), [&](py::handle) { t4_dataframe = HTML(); });
      });
    });

    with(Tab("whisperファイルの復活"), [&](py::handle) {
      Markdown(kHelpRevival);
      with(Row("equal_height"_a = true), [&](py::handle) {
        with(Column(), [&](py::handle) {
          jsonfile = File("label"_a = "jsonファイルをアップロードしてください。", "type"_a = "filepath",
                          "file_count"_a = "multiple", "file_types"_a = strings({".json"}));
          srtfile = File("label"_a = "srtファイルをアップロードしてください。", "type"_a = "filepath",
                         "file_count"_a = "multiple", "file_types"_a = strings({".srt"}));
        });
        revj = File("label"_a = "修復後のファイルです。", "type"_a = "filepath", "file_count"_a = "multiple");
      });
      with(Row(), [&](py::handle) {
        json_execute = Button("ファイルの修復", "variant"_a = "primary");
        json_clear = Button("クリア");
      });
    });

    with(Tab("Word/Excel↔SRT/VTT/TXT"), [&](py::handle) {
      Markdown(kHelpOfficeBack);
      with(Column(), [&](py::handle) {
        with(Row(), [&](py::handle) {
          to_srttxt_input = File("label"_a = "Upload docx/xlsx for srt/txt", "file_count"_a = "multiple",
                                 "type"_a = "filepath", "file_types"_a = strings({".docx", ".xlsx"}));
          to_srttxt_output = File("label"_a = "Converted srt/vtt/txt");
        });
        with(Row(), [&](py::handle) {
          to_srttxt_button = Button("DOCX/XLSX\u3000→\u3000SRT/TXT", "variant"_a = "primary");
          to_srttxt_clear_button = Button("クリア");
        });
      });
      Markdown(kHelpOfficeForward);
      with(Row(), [&](py::handle) {
        various_file_input = File("file_count"_a = "multiple", "label"_a = "Upload srt/vtt/txt for docx/xlsx",
                                  "file_types"_a = strings({".srt", ".vtt", ".txt"}));
        output_doc_files = File("file_count"_a = "multiple", "label"_a = "Converted doc/xlsx");
      });
      with(Row(), [&](py::handle) {
        submit_transform_button = Button("SRT/VTT/TXT\u3000→\u3000DOCX/XLSX", "variant"_a = "primary");
        clear_transform_button = Button("クリア");
      });
    });

    // This tab's components are locals and are wired inside the tab itself, unlike the other tabs,
    // whose events are wired further down.
    with(Tab("日本語srt/vttの句点分割"), [&](py::handle) {
      Markdown(kHelpSplit);
      py::object input_files, output_files, process_btn, clear_btn;
      with(Row(), [&](py::handle) {
        input_files = File("label"_a = "Upload SRT/VTT Files", "file_count"_a = "multiple",
                           "file_types"_a = strings({".srt", ".vtt"}));
        output_files = File("label"_a = "Download SRT/VTT Files");
      });
      with(Row(), [&](py::handle) {
        process_btn = Button("句点分割", "variant"_a = "primary");
        clear_btn = Button("Clear");
      });
      py::object t8 = mod.attr("t8");
      // The handler is passed positionally here, and the clear button below gets no inputs, so
      // clear_files is called with no arguments.
      process_btn.attr("click")(t8.attr("process_and_display"), "inputs"_a = list_of({input_files}),
                                "outputs"_a = list_of({output_files}));
      clear_btn.attr("click")(t8.attr("clear_files"), "outputs"_a = list_of({input_files, output_files}));
    });

    with(Tab("SRT/VTT→Excel(2言語)"), [&](py::handle) {
      Markdown(kHelpWorkbook);
      // These exact strings are what process_files compares against to choose which paths to pass.
      lang_for_xls_choice = Radio("choices"_a = strings({"English and Japanese", "only English", "only Japanese"}),
                                  "label"_a = "どんなExcelファイルを作りますか？", "interactive"_a = true,
                                  "value"_a = "English and Japanese");
      with(Row("equal_height"_a = true), [&](py::handle) {
        english_file = File("label"_a = "英語のSRT,VTTファイルをアップロード", "visible"_a = true,
                            "file_types"_a = strings({".srt", ".vtt"}));
        japanese_file = File("label"_a = "日本語のSRT,VTTファイルをアップロード", "visible"_a = true,
                             "file_types"_a = strings({".srt", ".vtt"}));
      });
      with(Row(), [&](py::handle) {
        submit_button = Button("Excelファイル作成", "variant"_a = "primary");
        clear_button = Button("クリア");
      });
      excel_output = File("label"_a = "Excelファイルをダウンロード。");
      dataframe_output = HTML();
      // The clear handler and the change handler share these four outputs, so both must return
      // four values in this order.
      py::list outputs = list_of({english_file, japanese_file, dataframe_output, excel_output});
      py::object t3 = mod.attr("t3");
      clear_button.attr("click")("fn"_a = t3.attr("clear_all_files"), "outputs"_a = outputs);
      lang_for_xls_choice.attr("change")("fn"_a = t3.attr("update_visibility_and_clear"),
                                         "inputs"_a = list_of({lang_for_xls_choice}), "outputs"_a = outputs);
    });

    // With no file given it returns the blank table and None. Otherwise the choice decides the
    // keywords: "only English" passes only english_path, "only Japanese" passes only
    // japanese_path, and anything else passes both. tail is always "".
    py::object process_files = nested(
        mod, "process_files", {"english_file", "japanese_file", "choice"}, [](py::handle m, const Args& a) {
          py::handle english_file = a[0], japanese_file = a[1], choice = a[2];
          if (english_file.is_none() && japanese_file.is_none())
            return py::object(py::make_tuple(empty_html_table(m), py::none()));
          py::object create = m.attr("t3").attr("create_excel_from_srt");
          py::object result;
          if (choice.equal(py::str("only English")))
            result = create("english_path"_a = english_file, "tail"_a = "");
          else if (choice.equal(py::str("only Japanese")))
            result = create("japanese_path"_a = japanese_file, "tail"_a = "");
          else
            result = create("english_path"_a = english_file, "japanese_path"_a = japanese_file, "tail"_a = "");
          // Converting with py::tuple accepts any iterable, and the two checks raise Python's own
          // unpacking messages. A three-item result, for example, gives "too many values to unpack
          // (expected 2)".
          py::tuple pair(result);  // `excel_path, df = ...`: exactly two values
          if (pair.size() < 2)
            throw py::value_error("not enough values to unpack (expected 2, got " + std::to_string(pair.size()) + ")");
          if (pair.size() > 2) throw py::value_error("too many values to unpack (expected 2)");
          py::object excel_path = pair[0], df = pair[1];
          // Only when both values are None is the result treated as empty; if just one is None,
          // rendering goes ahead.
          if (excel_path.is_none() && df.is_none()) return py::object(py::make_tuple(empty_html_table(m), py::none()));
          // The DataFrame is rendered through t1's dataframe_to_html_table, which calls to_html
          // with index=False, and then wrapped in the table block.
          py::object rendered = m.attr("t1").attr("dataframe_to_html_table")(df);
          return py::object(py::make_tuple(table_block(rendered), excel_path));
        });

    with(Tab("LICENSES"), [&](py::handle) {
      Markdown(kHelpLicence);
      // markdown2 is imported while the page is built, so a missing module fails the build rather
      // than the licence view.
      py::object markdown2 = py::module_::import("markdown2");
      // The file is read and converted on every call, not once at build time.
      py::object load_md_to_html = nested(mod, "load_md_to_html", {}, [markdown2](py::handle, const Args&) {
        py::str content(core::fs::read_text("LICENSES.md"));
        py::list extras;
        // The "tables" extra makes markdown2 turn Markdown tables into HTML tables.
        extras.append("tables");
        py::object html_content = markdown2.attr("markdown")(content, "extras"_a = extras);
        return html_content;
      });
      // A callable given as the value is run by Gradio each time the page loads, so edits to
      // LICENSES.md appear on the next load.
      HTML(load_md_to_html);
    });

    // The six values match t4_clear_button's outputs: None for the upload, "" for the content and
    // translation, [] for the two file lists and the blank table for t4_dataframe.
    py::object t4_clear = nested(mod, "t4_clear", {}, [](py::handle m, const Args&) {
      py::object table = empty_html_table(m);
      return py::object(py::make_tuple(py::none(), py::str(""), py::str(""), py::list(), py::list(), table));
    });
    // Six Nones, then the blank table last, matching t7_clear_button's seven outputs.
    py::object t7_clear = nested(mod, "t7_clear", {}, [](py::handle m, const Args&) {
      py::object table = empty_html_table(m);
      py::object n = py::none();
      return py::object(py::make_tuple(n, n, n, n, n, n, table));
    });

    // Bilingual workbook tab: the build button.
    submit_button.attr("click")("fn"_a = process_files,
                                "inputs"_a = list_of({english_file, japanese_file, lang_for_xls_choice}),
                                "outputs"_a = list_of({dataframe_output, excel_output}));

    // Second translation-help tab.
    py::object t4 = mod.attr("t4");
    // A change of the uploaded file, removal included, reruns display_file_content, which fills
    // the preview, the Office file and the dataframe.
    file_input.attr("change")("fn"_a = t4.attr("display_file_content"), "inputs"_a = file_input,
                              "outputs"_a = list_of({file_content, t4_excel_path, t4_dataframe}));
    translate_button.attr("click")("fn"_a = t4.attr("translate"), "inputs"_a = list_of({file_input, translated_text}),
                                   "outputs"_a = output_file);
    t4_clear_button.attr("click")(
        "fn"_a = t4_clear, "inputs"_a = py::list(),
        "outputs"_a = list_of({file_input, file_content, translated_text, output_file, t4_excel_path, t4_dataframe}));

    // Office conversion tab.
    py::object t5 = mod.attr("t5");
    to_srttxt_button.attr("click")("fn"_a = t5.attr("convert_docx_to_srttxt"), "inputs"_a = to_srttxt_input,
                                   "outputs"_a = to_srttxt_output);
    to_srttxt_clear_button.attr("click")("fn"_a = t5.attr("clear_inputs"), "inputs"_a = py::list(),
                                         "outputs"_a = list_of({to_srttxt_input, to_srttxt_output}));
    submit_transform_button.attr("click")(t5.attr("process_doc_files"), "inputs"_a = various_file_input,
                                          "outputs"_a = output_doc_files);
    // inputs=None means clear_both receives no arguments.
    clear_transform_button.attr("click")(t5.attr("clear_both"), "inputs"_a = py::none(),
                                         "outputs"_a = list_of({various_file_input, output_doc_files}));

    // Regrouping tab.
    py::object t7 = mod.attr("t7");
    // The upload event is used rather than change, so removing the file does not run process_file.
    vtt_input.attr("upload")("fn"_a = t7.attr("process_file"), "inputs"_a = list_of({vtt_input}),
                             "outputs"_a = list_of({vtt_output_1, vtt_output_2, dummy_file, t7_dataframe}));
    t7_translate_button.attr("click")("fn"_a = t7.attr("vtt_translate"),
                                      "inputs"_a = list_of({vtt_input, vtt_translated_content, dummy_file}),
                                      "outputs"_a = list_of({vtt_translated_file}));
    t7_clear_button.attr("click")("fn"_a = t7_clear, "inputs"_a = py::list(),
                                  "outputs"_a = list_of({vtt_input, vtt_translated_content, vtt_translated_file,
                                                         vtt_output_1, vtt_output_2, dummy_file, t7_dataframe}));

    // Whisper-file revival tab.
    py::object fn_j_clear = nested(mod, "fn_j_clear", {}, [](py::handle, const Args&) {
      // Three empty lists clear the two upload components and the result files.
      return py::object(py::make_tuple(py::list(), py::list(), py::list()));
    });
    json_clear.attr("click")("fn"_a = fn_j_clear, "inputs"_a = py::list(),
                             "outputs"_a = list_of({jsonfile, srtfile, revj}));
    // run_spacy gets the JSON and SRT path lists and fills revj with the repaired files.
    json_execute.attr("click")("fn"_a = mod.attr("json_rv").attr("run_spacy"),
                               "inputs"_a = list_of({jsonfile, srtfile}), "outputs"_a = revj);
  });
}

}  // namespace ui
