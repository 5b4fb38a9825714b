<?php
// Router of the demo address service under PHP's built-in web server:
//   POST /address/soap.php       the SOAP endpoint
//   GET  /address/soap?wsdl      the service description (also at soap.php?wsdl)
// Settings come from the environment (see demo/README.md).
declare(strict_types=1);

require_once __DIR__ . '/../lib/common.php';
require_once __DIR__ . '/AddressService.php';

$path = parse_url($_SERVER['REQUEST_URI'], PHP_URL_PATH);
$method = $_SERVER['REQUEST_METHOD'];
$serviceHost = demo_setting('DEMO_ADDRESS_SERVICE_HOST');
$wsdl = demo_wsdl(__DIR__ . '/../address.wsdl', [
    'NAMESPACE_HOST' => demo_setting('DEMO_ADDRESS_NAMESPACE_HOST'),
    'SERVICE_HOST' => $serviceHost,
    'ENDPOINT' => demo_setting('DEMO_ENDPOINT'),
], 'address.wsdl');

if ($method === 'GET' && ($path === '/address/soap' || $path === '/address/soap.php') && isset($_GET['wsdl'])) {
    demo_send_wsdl($wsdl);
} elseif ($method === 'POST' && $path === '/address/soap.php') {
    demo_handle_soap($wsdl, new AddressService(
        new Sessions(demo_state_dir()),
        demo_setting('DEMO_ADDRESS_USER'),
        demo_setting('DEMO_ADDRESS_PASSWORD'),
        $serviceHost,
    ), 'http://' . demo_setting('DEMO_ADDRESS_NAMESPACE_HOST') . '/soap/', ['HeaderAuthenticate', 'HeaderLogin']);
} else {
    demo_not_found();
}
