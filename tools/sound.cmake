# Build-time sound: effects synthesised with sox from recipes, music rendered from text scores.
#
# Output goes to ${CMAKE_BINARY_DIR}/assets/sfx/NAME.ogg and .../assets/music/NAME.ogg, the
# engine's second assets root, so the game asks for "sfx/step1.ogg" and "music/board.ogg".
# The custom target wb_sounds (part of ALL) rebuilds only the files whose recipe or score
# changed (or this file, or the score tool). The same file runs in script mode (cmake -P)
# to render one sound; the configure part only wires the commands.
#
# Effect recipe, assets/sfx/recipes/NAME.sfx, one directive a line, '#' comments:
#
#   layer GAIN synth ... [effects]   one voice, made by sox from silence: the sox effects
#                                    after `sox -n`, starting with synth; GAIN (a factor)
#                                    scales it in the mix. Layers are summed, not averaged;
#                                    each voice starts 18 dB below full scale. End a layer
#                                    with its fade: sox cuts off a filter's ringing when
#                                    the sound ends, and a fade's stop position is the end
#   post effects ...                 sox effects on the mix, which enters them at -12 dBFS
#                                    with 1 s of silence after it for reverb tails (more
#                                    lines append)
#   seed N                           noise variety: sox's noise is the same on every run
#                                    (-R, so the build is repeatable), and channel K of a
#                                    K-channel synth is a stream of its own; layer i draws
#                                    from channel N+i-1 (N defaults to 1)
#   peak DB                          the peak the sound is normalised to (default -3)
#   loop SECONDS CROSSFADE           a seamless loop SECONDS long: the layers must last
#                                    SECONDS+CROSSFADE, the overhang is faded over the start
#
# Non-looping sounds lose trailing silence below -60 dBFS and get a 4 ms fade at the end.
# Between steps the audio is kept in 32-bit float files; inside its effects sox clips at
# full scale, hence the headroom above, and it warns when it does: any sox warning fails
# the build. Output is mono Ogg Vorbis at 44.1 kHz.
#
# Music, assets/music/scores/NAME.score (format in tools/score.hpp): tools/score2midi makes
# the MIDI file, FluidSynth renders it with the General MIDI soundfont, sox cuts it to the
# score's length, fades the last 1.5 s and normalises it to -3 dBFS, in stereo.

set(WB_SOUND_RATE 44100)

if(CMAKE_SCRIPT_MODE_FILE)
  # ---- script mode: render one sound --------------------------------------------------
  cmake_minimum_required(VERSION 3.24)

  # sox's effects; a synth's arguments end at the first of them.
  set(_wb_sox_effects allpass band bandpass bandreject bass bend biquad chorus channels
      compand contrast dcshift deemph delay dither divide downsample earwax echo echos
      equalizer fade fir firfit flanger gain highpass hilbert input ladspa loudness lowpass
      mcompand noiseprof noisered norm oops output overdrive pad phaser pitch rate remix
      repeat reverb reverse riaa silence sinc spectrogram speed splice stat stats stretch
      swap synth tempo treble tremolo trim upsample vad vol)

  # Runs sox; any failure or warning stops the build with sox's words and the recipe's name.
  function(_wb_sox where)
    execute_process(COMMAND "${WB_SOX}" ${ARGN} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
    if(NOT rc EQUAL 0 OR err MATCHES "WARN|FAIL")
      string(STRIP "${err}" err)
      message(FATAL_ERROR "${where}: sox failed: ${err}")
    endif()
  endfunction()

  set(_f32 -e floating-point -b 32)

  if(WB_SOUND_MODE STREQUAL "sfx")
    file(READ "${WB_IN}" text)
    # A ';' would split CMake's lists; sox never needs one.
    string(REPLACE ";" "," text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(seed 1)
    set(peak -3)
    set(loop_len "")
    set(post)
    set(layer_lines)
    set(layer_words)
    set(n 0)
    file(REMOVE_RECURSE "${WB_WORK}")
    file(MAKE_DIRECTORY "${WB_WORK}")
    # First pass: read everything, so `seed` may come after the layers.
    foreach(line IN LISTS lines)
      math(EXPR n "${n} + 1")
      string(REGEX REPLACE "#.*" "" line "${line}")
      string(STRIP "${line}" line)
      if(line STREQUAL "")
        continue()
      endif()
      separate_arguments(words UNIX_COMMAND "${line}")
      list(POP_FRONT words kw)
      set(where "${WB_IN}:${n}")
      if(kw STREQUAL "layer")
        list(LENGTH words count)
        if(count LESS 3)
          message(FATAL_ERROR "${where}: write a layer as 'layer GAIN synth LENGTH TYPE ...'")
        endif()
        list(GET words 0 gain)
        list(GET words 1 first)
        if(NOT gain MATCHES "^[0-9]*\\.?[0-9]+$")
          message(FATAL_ERROR "${where}: layer gain '${gain}' is not a number")
        endif()
        if(NOT first STREQUAL "synth")
          message(FATAL_ERROR "${where}: a layer starts with synth, not '${first}'")
        endif()
        list(APPEND layer_lines "${n}")
        string(REPLACE ";" "|" packed "${words}")
        list(APPEND layer_words "${packed}")
      elseif(kw STREQUAL "post")
        list(APPEND post ${words})
      elseif(kw STREQUAL "seed" AND words MATCHES "^[1-9][0-9]?$")
        set(seed ${words})
      elseif(kw STREQUAL "peak" AND words MATCHES "^-[0-9]+(\\.[0-9]+)?$")
        set(peak ${words})
      elseif(kw STREQUAL "loop" AND words MATCHES "^[0-9.]+;[0-9.]+$")
        list(GET words 0 loop_len)
        list(GET words 1 loop_fade)
      else()
        message(FATAL_ERROR "${where}: expected 'layer GAIN synth ...', 'post ...', 'seed N' (1-99), "
                            "'peak -DB' or 'loop SECONDS CROSSFADE', found '${line}'")
      endif()
    endforeach()
    if(NOT layer_words)
      message(FATAL_ERROR "${WB_IN}: no layer")
    endif()

    set(i 0)
    set(mix)
    foreach(packed IN LISTS layer_words)
      list(GET layer_lines ${i} line_no)
      math(EXPR i "${i} + 1")
      string(REPLACE "|" ";" words "${packed}")
      list(POP_FRONT words gain)
      math(EXPR channel "${seed} + ${i} - 1")
      # sox works in 32-bit integers inside its effects whatever the files hold, so every
      # voice starts well below full scale; the chosen noise stream goes right after the
      # synth's own arguments.
      set(head gain -18)
      if(channel GREATER 1)
        set(head remix ${channel} gain -18)
      endif()
      list(LENGTH words count)
      set(at ${count})
      foreach(k RANGE 1 ${count})
        if(k EQUAL count)
          break()
        endif()
        list(GET words ${k} w)
        if(w IN_LIST _wb_sox_effects)
          set(at ${k})
          break()
        endif()
      endforeach()
      if(at EQUAL count)
        list(APPEND words ${head})
      else()
        list(INSERT words ${at} ${head})
      endif()
      set(file "${WB_WORK}/layer${i}.wav")
      _wb_sox("${WB_IN}:${line_no}" -R -r ${WB_SOUND_RATE} -c ${channel} -n ${_f32} "${file}" ${words} vol ${gain})
      list(APPEND mix -v 1 "${file}")
    endforeach()

    list(LENGTH layer_words layer_count)
    set(mixed "${WB_WORK}/mix.wav")
    # The mix enters the post effects at -12 dBFS, whatever the layers, so a recipe's
    # overdrive or reverb always meets the same level and has room above it.
    set(combine)
    if(layer_count GREATER 1)
      set(combine -m)
    endif()
    _wb_sox("${WB_IN}" -R ${combine} ${mix} ${_f32} "${mixed}" norm -12 pad 0 1 ${post})

    if(loop_len)
      # out[t] = mix[t] faded in + mix[LEN + t] faded out over the crossfade: the end of the
      # loop runs straight into its own beginning. Linear fades keep the steady hum steady.
      _wb_sox("${WB_IN}" -R "${mixed}" ${_f32} "${WB_WORK}/body.wav" trim 0 ${loop_len} fade t ${loop_fade})
      _wb_sox("${WB_IN}" -R "${mixed}" ${_f32} "${WB_WORK}/tail.wav" trim ${loop_len} ${loop_fade}
              fade t 0 ${loop_fade} ${loop_fade})
      _wb_sox("${WB_IN}" -R -m -v 1 "${WB_WORK}/body.wav" -v 1 "${WB_WORK}/tail.wav" ${_f32} "${WB_WORK}/loop.wav")
      set(mixed "${WB_WORK}/loop.wav")
      set(finish norm ${peak})
    else()
      # silence leaves the length unknown to a later fade, so cut first.
      _wb_sox("${WB_IN}" -R "${mixed}" ${_f32} "${WB_WORK}/cut.wav" norm ${peak} reverse silence 1 0.004 -60d reverse)
      set(mixed "${WB_WORK}/cut.wav")
      set(finish fade t 0 -0 0.004)
    endif()
    get_filename_component(dir "${WB_OUT}" DIRECTORY)
    file(MAKE_DIRECTORY "${dir}")
    set(part "${WB_WORK}/out.ogg")
    _wb_sox("${WB_IN}" -R "${mixed}" -r ${WB_SOUND_RATE} -c 1 -C 5 "${part}" ${finish})
    file(RENAME "${part}" "${WB_OUT}")
    file(REMOVE_RECURSE "${WB_WORK}")

  elseif(WB_SOUND_MODE STREQUAL "music")
    file(REMOVE_RECURSE "${WB_WORK}")
    file(MAKE_DIRECTORY "${WB_WORK}")
    get_filename_component(name "${WB_IN}" NAME_WE)
    set(mid "${WB_WORK}/${name}.mid")
    # score2midi names the bad line and column itself.
    execute_process(COMMAND "${WB_SCORE2MIDI}" "${WB_IN}" "${mid}" --seconds
                    RESULT_VARIABLE rc OUTPUT_VARIABLE seconds)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${WB_IN}: no music made from this score")
    endif()
    string(STRIP "${seconds}" seconds)
    # Raw float: fluidsynth's float WAV header is one sox complains about.
    set(raw "${WB_WORK}/${name}.f32")
    execute_process(COMMAND "${WB_FLUIDSYNTH}" -ni -q -g 0.5 -T raw -O float -E little -F "${raw}"
                            -r ${WB_SOUND_RATE} "${WB_SOUNDFONT}" "${mid}"
                    RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
    if(NOT rc EQUAL 0 OR NOT EXISTS "${raw}")
      message(FATAL_ERROR "${WB_IN}: fluidsynth failed: ${err}")
    endif()
    # The tracks loop, so the fade is short; each score ends on a chord that leads back to
    # its first bar.
    get_filename_component(dir "${WB_OUT}" DIRECTORY)
    file(MAKE_DIRECTORY "${dir}")
    set(part "${WB_WORK}/out.ogg")
    _wb_sox("${WB_IN}" -R -t f32 -L -r ${WB_SOUND_RATE} -c 2 "${raw}" -C 4 "${part}"
            trim 0 ${seconds} fade t 0 -0 1.5 norm -3)
    file(RENAME "${part}" "${WB_OUT}")
    file(REMOVE "${raw}")  # tens of megabytes; the MIDI file stays for a look
  else()
    message(FATAL_ERROR "sound.cmake: WB_SOUND_MODE must be sfx or music")
  endif()
  return()
endif()

# ---- configure: the tools, then one command per sound -------------------------------------

find_program(WB_SOX sox)
if(NOT WB_SOX OR NOT EXISTS "${WB_SOX}")
  message(FATAL_ERROR "sox not found: the sound effects are made with it. Install the Debian package 'sox' "
                      "(scripts/install-deps.sh does).")
endif()
execute_process(COMMAND "${WB_SOX}" -h OUTPUT_VARIABLE _wb_sox_help ERROR_QUIET)
if(NOT _wb_sox_help MATCHES "AUDIO FILE FORMATS:[^\n]* ogg")
  message(FATAL_ERROR "sox cannot write Ogg Vorbis: install the Debian package 'libsox-fmt-base'.")
endif()
find_program(WB_FLUIDSYNTH fluidsynth)
if(NOT WB_FLUIDSYNTH OR NOT EXISTS "${WB_FLUIDSYNTH}")
  message(FATAL_ERROR "fluidsynth not found: the music is rendered with it. Install the Debian package "
                      "'fluidsynth' (scripts/install-deps.sh does).")
endif()
set(WB_SOUNDFONT /usr/share/sounds/sf2/TimGM6mb.sf2 CACHE FILEPATH "General MIDI soundfont for the music")
if(NOT EXISTS "${WB_SOUNDFONT}")
  message(FATAL_ERROR "soundfont ${WB_SOUNDFONT} not found: install the Debian package 'timgm6mb-soundfont'.")
endif()

set(_wb_sound_script "${CMAKE_CURRENT_LIST_FILE}")
set(_wb_sound_work "${CMAKE_BINARY_DIR}/sound-work")
set(_wb_sound_outputs)

file(GLOB _wb_recipes CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/assets/sfx/recipes/*.sfx")
foreach(recipe IN LISTS _wb_recipes)
  get_filename_component(name "${recipe}" NAME_WE)
  set(out "${CMAKE_BINARY_DIR}/assets/sfx/${name}.ogg")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" -DWB_SOUND_MODE=sfx "-DWB_SOX=${WB_SOX}" "-DWB_IN=${recipe}" "-DWB_OUT=${out}"
            "-DWB_WORK=${_wb_sound_work}/sfx-${name}" -P "${_wb_sound_script}"
    DEPENDS "${recipe}" "${_wb_sound_script}"
    COMMENT "Sound sfx/${name}.ogg"
    VERBATIM)
  list(APPEND _wb_sound_outputs "${out}")
endforeach()

file(GLOB _wb_scores CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/assets/music/scores/*.score")
foreach(score IN LISTS _wb_scores)
  get_filename_component(name "${score}" NAME_WE)
  set(out "${CMAKE_BINARY_DIR}/assets/music/${name}.ogg")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" -DWB_SOUND_MODE=music "-DWB_SOX=${WB_SOX}" "-DWB_FLUIDSYNTH=${WB_FLUIDSYNTH}"
            "-DWB_SOUNDFONT=${WB_SOUNDFONT}" "-DWB_SCORE2MIDI=${wb_run_score2midi}" "-DWB_IN=${score}"
            "-DWB_OUT=${out}" "-DWB_WORK=${_wb_sound_work}/music-${name}" -P "${_wb_sound_script}"
    DEPENDS "${score}" score2midi "${_wb_sound_script}" "${WB_SOUNDFONT}"
    COMMENT "Music music/${name}.ogg"
    VERBATIM)
  list(APPEND _wb_sound_outputs "${out}")
endforeach()

add_custom_target(wb_sounds ALL DEPENDS ${_wb_sound_outputs})
