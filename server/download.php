<?php
// Batch endpoint of a Quarnel update server.
//
// The launcher POSTs the form field `files`: the bzip2 compression of a list of names joined by
// "*" (each a game path followed by ".bz2", "/" or "\" between folders). The answer is the listed
// .bz2 files of this folder back to back, in the listed order, with nothing between them. Where a
// listed file is absent the answer goes on with "Missing <name>" and ends there.
//
// With the form field `zstd` set to 1 (launchers that know the publisher's --zstd), each listed
// file that has a .zst beside it (the same path with ".zst" for ".bz2") is answered with that
// instead; the launcher tells each stream's codec by its first bytes. Older scripts ignore the
// field and answer the .bz2 files, which such a launcher reads too.
//
// Nothing else may reach the body: no notices, no buffering layers, no compression.
//
// Whatever a stranger posts, the work is bounded: the list is decompressed in pieces and never
// held whole, reading stops at the first name that is not served, and a list asking for more
// than any launcher's batch does is refused before anything is sent (see README.md).

ini_set('display_errors', '0');
ini_set('zlib.output_compression', '0');
while (ob_get_level() > 0) {
    ob_end_clean();
}
header_remove('X-Powered-By');

if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST') {
    http_response_code(405);
    header('Allow: POST');
    header('Content-Type: text/plain; charset=utf-8');
    echo "This is the batch download endpoint of a Quarnel update server; the launcher POSTs to it.\n";
    exit;
}

function refuse($status, $text)
{
    http_response_code($status);
    header('Content-Type: text/plain; charset=utf-8');
    echo $text, "\n";
    exit;
}

// A launcher's batch is sent once its sizes add up to more than 18 MiB, so it never asks for more
// than that plus one file of at most 9 MiB (a larger file comes by a request of its own). Each
// name counts as at least the 14 bytes of the shortest bzip2 stream, so that a list of empty files
// is bounded too. The margin covers files that were published again meanwhile.
const QUARNEL_MOST_ANSWERED = 32 * 1048576;
const QUARNEL_LEAST_COUNTED = 14;
// No served path is longer; the list itself is never longer than a batch can be.
const QUARNEL_LONGEST_NAME = 4096;
const QUARNEL_LONGEST_LIST = 64 * 1048576;
const QUARNEL_PIECE = 65536;

if (!isset($_POST['files']) || !is_string($_POST['files'])) {
    refuse(400, 'The form field "files" is missing.');
}
if (!function_exists('bzopen')) {
    refuse(500, "PHP's bz2 extension is not installed on this server.");
}

// A whole bzip2 stream starts with "BZh1".."BZh9" and ends with the 48-bit end-of-stream marker
// and a 32-bit CRC, padded with zero bits to a byte. The decoder reports damage inside a stream,
// but a stream cut short only ends early: its last bytes show it.
function looksLikeWholeBzip2($data)
{
    if (strlen($data) < 14 || !preg_match('/^BZh[1-9]/', $data)) {
        return false;
    }
    $bits = '';
    foreach (str_split(substr($data, -11)) as $byte) {
        $bits .= str_pad(decbin(ord($byte)), 8, '0', STR_PAD_LEFT);
    }
    $marker = '000101110111001001000101001110000101000010010000';  // 0x177245385090
    for ($pad = 0; $pad < 8; ++$pad) {
        $at = 88 - $pad - 80;
        if (substr($bits, $at, 48) === $marker && strpos(substr($bits, 88 - $pad), '1') === false) {
            return true;
        }
    }
    return false;
}

if (!looksLikeWholeBzip2($_POST['files'])) {
    refuse(400, 'The form field "files" is not bzip2 data.');
}

// The list, decompressed while it is read: libbz2 gives no more than asked for each time, so a
// small body that expands to gigabytes costs no memory. The compressed field goes to a temporary
// file, read twice: once to measure the answer, once to send it. The file is removed at once;
// the two open handles keep it until the script ends.
function openLists()
{
    $path = tempnam(sys_get_temp_dir(), 'quarnel-list-');
    if ($path === false) {
        refuse(500, 'No room for a temporary copy of the list.');
    }
    $written = file_put_contents($path, $_POST['files']);
    $first = fopen($path, 'rb');
    $second = fopen($path, 'rb');
    unlink($path);
    if ($written !== strlen($_POST['files']) || $first === false || $second === false) {
        refuse(500, 'No room for a temporary copy of the list.');
    }
    $lists = array(bzopen($first, 'r'), bzopen($second, 'r'));
    if (in_array(false, $lists, true)) {
        refuse(500, "PHP's bz2 extension cannot read the list on this server.");
    }
    return $lists;
}

// Calls $each(name) for the names of the list in order until it returns false. Returns false
// when the list is not bzip2 data (nothing has been sent then) and refuses a list or a name
// longer than any launcher sends.
function eachName($in, $each)
{
    $carry = '';
    $read = 0;
    while (true) {
        $piece = @bzread($in, QUARNEL_PIECE);
        if ($piece === false) {
            bzclose($in);
            return false;  // damaged, or cut short
        }
        $read += strlen($piece);
        if ($read > QUARNEL_LONGEST_LIST) {
            refuse(413, 'The list is longer than any batch of the launcher.');
        }
        $end = $piece === '';
        $names = explode('*', $carry . $piece);
        $carry = $end ? null : array_pop($names);
        foreach ($names as $name) {
            if (strlen($name) > QUARNEL_LONGEST_NAME) {
                refuse(400, 'A name in the list is longer than any served path.');
            }
            if (!$each($name)) {
                bzclose($in);
                return true;
            }
        }
        if ($end) {
            bzclose($in);
            return true;
        }
        if (strlen($carry) > QUARNEL_LONGEST_NAME) {
            refuse(400, 'A name in the list is longer than any served path.');
        }
    }
}

// The path of a name this folder may serve: a relative path to a .bz2 file that stays inside this
// folder. Returns the path to open, or null. Whether a file is there is for the caller to ask.
function servedName($name)
{
    if ($name === '' || strpos($name, "\0") !== false) {
        return null;
    }
    $rel = str_replace('\\', '/', $name);
    if ($rel[0] === '/' || preg_match('/^[A-Za-z]:/', $rel) || substr($rel, -4) !== '.bz2') {
        return null;
    }
    foreach (explode('/', $rel) as $part) {
        if ($part === '' || $part === '.' || $part === '..') {
            return null;
        }
    }
    return __DIR__ . '/' . $rel;
}

// As servedName, for a readable file that is there.
function servedPath($name)
{
    $path = servedName($name);
    return $path !== null && is_file($path) && is_readable($path) ? $path : null;
}

// The .zst beside a served .bz2 when the launcher asks for zstd and there is one; null otherwise.
$wantsZstd = isset($_POST['zstd']) && $_POST['zstd'] === '1';
function zstdBeside($path)
{
    global $wantsZstd;
    if (!$wantsZstd) {
        return null;
    }
    $zst = substr($path, 0, -4) . '.zst';
    return is_file($zst) && is_readable($zst) ? $zst : null;
}

// First pass: the length of the answer, announced so that a client notices an answer that ends
// early; the names served before the first that is not, and that one.
$served = 0;
$missing = null;
$length = 0;
$counted = 0;
// Which served names are answered with their .zst, one character each ('z' or 'b'): the second
// pass sends what the first measured, even if a .zst appears or goes meanwhile.
$codecs = '';
$measure = function ($name) use (&$served, &$missing, &$length, &$counted, &$codecs) {
    $path = servedPath($name);
    if ($path !== null && ($zst = zstdBeside($path)) !== null) {
        $path = $zst;
        $codecs .= 'z';
    } else {
        $codecs .= 'b';
    }
    $size = $path === null ? false : filesize($path);
    if ($size === false) {
        $missing = $name;
        $length += strlen('Missing ' . $name);
        return false;
    }
    $length += $size;
    $counted += max($size, QUARNEL_LEAST_COUNTED);
    if ($counted > QUARNEL_MOST_ANSWERED) {
        refuse(413, 'The list asks for more than any batch of the launcher.');
    }
    ++$served;
    return true;
};
list($firstList, $secondList) = openLists();
if (!eachName($firstList, $measure)) {
    refuse(400, 'The form field "files" is not bzip2 data.');
}

header('Content-Type: application/octet-stream');
header('Content-Length: ' . $length);
header('Cache-Control: no-store');

// Second pass: the files, never more than announced. A file that shrank since it was measured
// ends the answer short, which the client sees as a broken transfer rather than as wrong data.
// The files are gathered into pieces of QUARNEL_PIECE bytes, each one write to the web server
// however small the files are; what is gathered goes out before the answer ends, early or not.
$budget = $length - ($missing === null ? 0 : strlen('Missing ' . $missing));
$gathered = '';
$emit = function () use (&$gathered) {
    if ($gathered !== '') {
        echo $gathered;
        flush();
        $gathered = '';
    }
};
$sent = 0;
$send = function ($name) use (&$served, &$budget, &$gathered, $emit, &$sent, $codecs) {
    if ($served === 0) {
        return false;
    }
    --$served;
    // Checked by the first pass; opened now, and still a regular file.
    $path = servedName($name);
    if ($path !== null && $codecs[$sent] === 'z') {
        $path = substr($path, 0, -4) . '.zst';
    }
    ++$sent;
    $in = $path === null ? false : @fopen($path, 'rb');
    $status = $in === false ? false : fstat($in);
    if ($status === false || ($status['mode'] & 0170000) !== 0100000) {
        $emit();
        exit;
    }
    $left = min($status['size'], $budget);
    $budget -= $left;
    while ($left > 0 && !feof($in)) {
        $piece = fread($in, min(QUARNEL_PIECE, $left));
        if ($piece === false || $piece === '') {
            break;
        }
        $gathered .= $piece;
        $left -= strlen($piece);
        if (strlen($gathered) >= QUARNEL_PIECE) {
            $emit();
        }
    }
    fclose($in);
    if ($left > 0) {
        $emit();
        exit;
    }
    return true;
};
eachName($secondList, $send);
$emit();
if ($missing !== null) {
    echo 'Missing ', $missing;
}
