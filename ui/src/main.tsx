import { render } from 'preact';
import { App } from './components/App';
import './styles.css';

const root = document.getElementById('root');
if (!root) throw new Error('Application root was not found');
// Rendering replaces the start-up loader that the document carries.
root.textContent = '';
render(<App />, root);
