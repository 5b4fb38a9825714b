<?php
// What both demo services share: their settings (from the environment, so no
// credential is ever written into the tree), the concrete service
// description made from its template, and the HTTP plumbing around SoapServer.
declare(strict_types=1);

// A setting the service cannot run without. Its absence is the operator's
// mistake, so it answers 500 and names the variable (never its value).
function demo_setting(string $name): string
{
    $value = getenv($name);
    if ($value === false || $value === '') {
        http_response_code(500);
        header('Content-Type: text/plain; charset=utf-8');
        echo "Demo service not configured: environment variable $name is not set\n";
        exit;
    }
    return $value;
}

// Private directory for this run's files (generated WSDL, sessions).
function demo_state_dir(): string
{
    $dir = demo_setting('DEMO_STATE_DIR');
    if (!is_dir($dir)) {
        http_response_code(500);
        echo "Demo service: DEMO_STATE_DIR does not exist\n";
        exit;
    }
    return $dir;
}

// Fills a template's @NAME@ placeholders. Values are escaped for XML
// attributes, since they land in attribute values.
function demo_fill_template(string $template, array $vars): string
{
    $text = file_get_contents($template);
    if ($text === false) {
        throw new RuntimeException("cannot read $template");
    }
    $pairs = [];
    foreach ($vars as $name => $value) {
        $pairs["@$name@"] = htmlspecialchars($value, ENT_QUOTES | ENT_XML1, 'UTF-8');
    }
    return strtr($text, $pairs);
}

// The concrete service description in the state dir, made on first use.
// Written to a temporary name and renamed, so a reader never sees half a file.
function demo_wsdl(string $template, array $vars, string $fileName): string
{
    $target = demo_state_dir() . '/' . $fileName;
    $text = demo_fill_template($template, $vars);
    if (!is_file($target) || file_get_contents($target) !== $text) {
        $tmp = $target . '.' . bin2hex(random_bytes(4));
        file_put_contents($tmp, $text);
        chmod($tmp, 0644);
        rename($tmp, $target);
    }
    return $target;
}

function demo_send_wsdl(string $path): void
{
    header('Content-Type: text/xml; charset=utf-8');
    readfile($path);
}

function demo_not_found(): void
{
    http_response_code(404);
    header('Content-Type: text/plain; charset=utf-8');
    echo "Not found\n";
}

// The SOAPAction header as sent, without its quotes; null when absent.
function demo_soap_action(): ?string
{
    if (!isset($_SERVER['HTTP_SOAPACTION'])) {
        return null;
    }
    $action = trim($_SERVER['HTTP_SOAPACTION']);
    if (strlen($action) >= 2 && $action[0] === '"' && substr($action, -1) === '"') {
        $action = substr($action, 1, -1);
    }
    return $action;
}

// Runs one SOAP request against $handler. PHP dispatches on the local names
// of the operation and header elements alone, so what it would let through
// but a stricter server would refuse is refused here first: a request without
// the SOAPAction header that SOAP 1.1 over HTTP requires, and an operation or
// one of $headers in a namespace other than $namespace.
function demo_handle_soap(string $wsdl, object $handler, string $namespace, array $headers = []): void
{
    $server = new SoapServer($wsdl, [
        'cache_wsdl' => WSDL_CACHE_NONE,
        'encoding' => 'UTF-8',
        'soap_version' => SOAP_1_1,
    ]);
    if (demo_soap_action() === null) {
        $server->fault('Client', 'The request has no SOAPAction header');
        return;
    }
    $problem = demo_check_envelope(file_get_contents('php://input'), $namespace, $headers);
    if ($problem !== null) {
        $server->fault('Client', $problem);
        return;
    }
    $server->setObject($handler);
    $server->handle();
}

// Compares a secret in constant time.
function demo_secret_equals(string $expected, string $given): bool
{
    return hash_equals(hash('sha256', $expected), hash('sha256', $given));
}

// What is wrong with the request's envelope, or null. Malformed XML is left to
// SoapServer, which answers it with its own fault.
function demo_check_envelope(string $body, string $namespace, array $headers): ?string
{
    $envelopeNs = 'http://schemas.xmlsoap.org/soap/envelope/';
    $reader = new XMLReader();
    if (!$reader->XML($body, null, LIBXML_NONET)) {
        return null;
    }
    $section = '';
    $operationSeen = false;
    while (@$reader->read()) {
        if ($reader->nodeType === XMLReader::DOC_TYPE) {
            return 'A SOAP message must not contain a document type declaration';
        }
        if ($reader->nodeType !== XMLReader::ELEMENT) {
            continue;
        }
        $name = $reader->localName;
        $ns = (string)$reader->namespaceURI;
        if ($reader->depth === 0) {
            if ($name !== 'Envelope' || $ns !== $envelopeNs) {
                return 'The request is not a SOAP 1.1 envelope';
            }
        } elseif ($reader->depth === 1) {
            $section = $ns === $envelopeNs ? $name : '';
        } elseif ($reader->depth === 2) {
            if ($section === 'Body' && !$operationSeen) {
                $operationSeen = true;
                if ($ns !== $namespace) {
                    return "Operation '$name' is in namespace '$ns', expected '$namespace'";
                }
            } elseif ($section === 'Header' && in_array($name, $headers, true) && $ns !== $namespace) {
                return "Header '$name' is in namespace '$ns', expected '$namespace'";
            }
        }
    }
    return null;
}
